// For the threads that only write files, on the host's own processor: they run when a processor
// would otherwise idle. On a machine with one processor a writer at normal priority takes time
// from the busy-wait loops of the program's thread, and the calibration then measures a slower
// loop than the sending gets; at idle priority it waits for the program's pauses. On the emulated
// processor time is the machine's own and a writer may be what everything waits for (a lesson
// rendered faster than real time): it runs as any thread. Lowering one's own priority needs no
// privilege; if it is refused the thread runs as it is.
//
// At the end of the run nothing busy-waits any more, and what is left to write must be written
// in a bounded time: the thread goes back to the normal priority, so that a host whose every
// processor is taken by others does not starve it past its deadline. Going back needs the
// privilege to (CAP_SYS_NICE, or an RLIMIT_NICE of 20); without it the thread stays idle.
#pragma once

#include "macchina/processore.h"

#include <pthread.h>
#include <sched.h>

namespace piattaforma {

inline void a_riposo() {
    if (!processore().ospite())
        return;
    sched_param p{};
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
}

inline void fuori_dal_riposo(pthread_t thread) {
    int politica = 0;
    sched_param p{};
    if (pthread_getschedparam(thread, &politica, &p) != 0 || politica != SCHED_IDLE)
        return;
    p.sched_priority = 0;
    pthread_setschedparam(thread, SCHED_OTHER, &p);
}

}  // namespace piattaforma
