// The text out, in a page: what the program writes to its standard output and error goes into a
// ring in its memory, which the page empties into its terminal widget as it draws. A write never
// waits for the page's own thread (a write to a file does: the page's file system lives there),
// so the program keys its groups on time however busy the page is; only a ring the page has not
// emptied for a while holds a writer up, until there is room.
#include "web/ponte.h"

#include <algorithm>
#include <emscripten/threading.h>
#include <mutex>
#include <wasi/api.h>

// The file system's own write, for every other descriptor.
extern "C" __wasi_errno_t fd_write_del_file_system(__wasi_fd_t fd, const __wasi_ciovec_t* iovs,
                                                   size_t n, __wasi_size_t* scritti)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_write")));

namespace piattaforma::web {

namespace {
Testo testo;
std::mutex mutex_testo;
}  // namespace

Testo& testo_della_pagina() { return testo; }

void al_terminale(const unsigned char* byte, std::size_t n) {
    const std::lock_guard<std::mutex> lock(mutex_testo);
    while (n > 0) {
        const uint32_t w = testo.scritti.load(std::memory_order_relaxed);
        const uint32_t libero = Testo::capienza - (w - testo.letti.load(std::memory_order_acquire));
        if (libero == 0) {
            emscripten_thread_sleep(2);
            continue;
        }
        const auto m = static_cast<uint32_t>(std::min<std::size_t>(n, libero));
        for (uint32_t i = 0; i < m; ++i)
            testo.byte[(w + i) % Testo::capienza] = byte[i];
        testo.scritti.store(w + m, std::memory_order_release);
        byte += m;
        n -= m;
    }
}

}  // namespace piattaforma::web

// Every write of the C library goes through here.
extern "C" __wasi_errno_t __wasi_fd_write(__wasi_fd_t fd, const __wasi_ciovec_t* iovs, size_t n,
                                          __wasi_size_t* scritti) {
    if (fd != 1 && fd != 2)
        return fd_write_del_file_system(fd, iovs, n, scritti);
    __wasi_size_t tutti = 0;
    for (size_t i = 0; i < n; ++i) {
        piattaforma::web::al_terminale(iovs[i].buf, iovs[i].buf_len);
        tutti += iovs[i].buf_len;
    }
    *scritti = tutti;
    return __WASI_ERRNO_SUCCESS;
}

extern "C" uintptr_t tasto_web_testo() {
    return reinterpret_cast<uintptr_t>(&piattaforma::web::testo_della_pagina());
}
