// For the threads that only write files, on the host's own processor: they run when a processor
// would otherwise idle. On a machine with one processor a writer at normal priority takes time
// from the busy-wait loops of the program's thread, and the calibration then measures a slower
// loop than the sending gets; at idle priority it waits for the program's pauses. On the emulated
// processor time is the machine's own and a writer may be what everything waits for (a lesson
// rendered faster than real time): it runs as any thread. Lowering one's own priority needs no
// privilege; if it is refused the thread runs as it is.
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

}  // namespace piattaforma
