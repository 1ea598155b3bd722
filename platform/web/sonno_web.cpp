// Sleeping until a moment, in a page. Debian 12's Emscripten takes clock_nanosleep's time as a
// length even with TIMER_ABSTIME, so a sleep until the machine's next moment would last as long
// as the host has been up: here the moment is made a length first, on the same clock.
#include <cerrno>
#include <ctime>
#include <emscripten/threading.h>

extern "C" int clock_nanosleep(clockid_t orologio, int modo, const timespec* quando,
                               timespec* resto) {
    if (quando == nullptr || quando->tv_nsec < 0 || quando->tv_nsec > 999'999'999L ||
        quando->tv_sec < 0 || orologio == CLOCK_THREAD_CPUTIME_ID)
        return EINVAL;
    double ms =
        static_cast<double>(quando->tv_sec) * 1e3 + static_cast<double>(quando->tv_nsec) / 1e6;
    if ((modo & TIMER_ABSTIME) != 0) {
        timespec ora{};
        clock_gettime(orologio, &ora);
        ms -= static_cast<double>(ora.tv_sec) * 1e3 + static_cast<double>(ora.tv_nsec) / 1e6;
    }
    if (ms > 0)
        emscripten_thread_sleep(ms);
    if (resto != nullptr)
        *resto = timespec{};
    return 0;
}
