// Files read in a page: the page's file system lives on the page's own thread, and every call the
// program makes on it waits for that thread, which a busy or throttled page keeps for tens of
// milliseconds. A key's group is read from the reference file right after the key, within the
// margin the sound has then: so a file opened to be read only, an ordinary one, is read whole
// into the program's memory as it opens, and read and sought there; it is still open in the file
// system for everything else (its size, its close). The program never writes a file it has open
// to read.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>
#include <wasi/api.h>

// The file system's own calls, for every other descriptor.
extern "C" {
int open_del_file_system(intptr_t percorso, int flag, void* varargs)
    __attribute__((__import_module__("env"), __import_name__("__syscall_open")));
__wasi_errno_t fd_read_del_file_system(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t n,
                                       __wasi_size_t* letti)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_read")));
__wasi_errno_t fd_seek_del_file_system(__wasi_fd_t fd, __wasi_filedelta_t spostamento,
                                       __wasi_whence_t da, __wasi_filesize_t* posizione)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_seek")));
__wasi_errno_t fd_close_del_file_system(__wasi_fd_t fd)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_close")));
}

namespace {

// Larger files are read from the file system as they are.
constexpr off_t massimo_in_memoria = off_t{64} << 20;

struct InMemoria {
    std::vector<unsigned char> byte;
    uint64_t posizione = 0;
};

std::mutex mutex_file;
std::map<int, InMemoria> in_memoria;

// The whole of fd, or false if it could not be read.
bool leggi_tutto(int fd, std::vector<unsigned char>& byte) {
    std::size_t fatti = 0;
    for (;;) {
        if (fatti == byte.size())
            byte.resize(byte.size() + 65536);
        __wasi_iovec_t v{byte.data() + fatti, byte.size() - fatti};
        __wasi_size_t n = 0;
        if (fd_read_del_file_system(static_cast<__wasi_fd_t>(fd), &v, 1, &n) != 0)
            return false;
        if (n == 0)
            break;
        fatti += n;
    }
    byte.resize(fatti);
    return true;
}

// The mode, where the flags say there is one.
int modo_di(long flag, va_list a) {
    return (flag & O_CREAT) != 0 || (flag & O_TMPFILE) == O_TMPFILE ? va_arg(a, int) : 0;
}

// A descriptor just opened: into memory, if it is an ordinary file opened to be read only.
long aperto(long fd, long flag) {
    if (fd < 0 || (flag & O_ACCMODE) != O_RDONLY)
        return fd;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > massimo_in_memoria)
        return fd;
    InMemoria m;
    m.byte.reserve(static_cast<std::size_t>(st.st_size));
    if (!leggi_tutto(static_cast<int>(fd), m.byte))
        return fd;  // read as it is, from where the failed read left it, as the file system would
    const std::lock_guard<std::mutex> lock(mutex_file);
    in_memoria[static_cast<int>(fd)] = std::move(m);
    return fd;
}

}  // namespace

extern "C" long __syscall_open(long percorso, long flag, ...) {
    va_list a;
    va_start(a, flag);
    int modo = modo_di(flag, a);
    va_end(a);
    return aperto(
        open_del_file_system(static_cast<intptr_t>(percorso), static_cast<int>(flag), &modo), flag);
}

extern "C" __wasi_errno_t __wasi_fd_read(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t n,
                                         __wasi_size_t* letti) {
    {
        const std::lock_guard<std::mutex> lock(mutex_file);
        const auto it = in_memoria.find(static_cast<int>(fd));
        if (it != in_memoria.end()) {
            InMemoria& m = it->second;
            __wasi_size_t tutti = 0;
            for (size_t i = 0; i < n && m.posizione < m.byte.size(); ++i) {
                const std::size_t k = std::min<std::size_t>(
                    iovs[i].buf_len, m.byte.size() - static_cast<std::size_t>(m.posizione));
                std::memcpy(iovs[i].buf, m.byte.data() + m.posizione, k);
                m.posizione += k;
                tutti += k;
            }
            *letti = tutti;
            return __WASI_ERRNO_SUCCESS;
        }
    }
    return fd_read_del_file_system(fd, iovs, n, letti);
}

extern "C" __wasi_errno_t __wasi_fd_seek(__wasi_fd_t fd, __wasi_filedelta_t spostamento,
                                         __wasi_whence_t da, __wasi_filesize_t* posizione) {
    {
        const std::lock_guard<std::mutex> lock(mutex_file);
        const auto it = in_memoria.find(static_cast<int>(fd));
        if (it != in_memoria.end()) {
            InMemoria& m = it->second;
            const int64_t base = da == __WASI_WHENCE_SET   ? 0
                                 : da == __WASI_WHENCE_CUR ? static_cast<int64_t>(m.posizione)
                                 : da == __WASI_WHENCE_END ? static_cast<int64_t>(m.byte.size())
                                                           : -1;
            if (base < 0)
                return __WASI_ERRNO_INVAL;
            const int64_t nuova = base + spostamento;
            if (nuova < 0)
                return __WASI_ERRNO_INVAL;
            m.posizione = static_cast<uint64_t>(nuova);
            *posizione = m.posizione;
            return __WASI_ERRNO_SUCCESS;
        }
    }
    return fd_seek_del_file_system(fd, spostamento, da, posizione);
}

extern "C" __wasi_errno_t __wasi_fd_close(__wasi_fd_t fd) {
    {
        const std::lock_guard<std::mutex> lock(mutex_file);
        in_memoria.erase(static_cast<int>(fd));
    }
    return fd_close_del_file_system(fd);
}
