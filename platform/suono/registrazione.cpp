#include "suono/registrazione.h"

#include "file.h"
#include "testo.h"
#include "thread_a_riposo.h"

#include <algorithm>
#include <boost/lockfree/spsc_queue.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace piattaforma {

namespace {
// 43 s of sound at 48 kHz: a disk would have to stall that long before a sample is lost.
constexpr std::size_t capienza = 1u << 21;
constexpr std::size_t blocco = 4096;
constexpr auto intervallo = std::chrono::milliseconds(20);
}  // namespace

const char* const Registrazione::formato_sconosciuto =
    "formato sconosciuto: il nome deve finire in .wav, .flac, .ogg, .opus o .mp3";

struct Registrazione::Stato {
    std::string nome;  // for the messages, as esterno() gives it
    int fd = -1;
    SNDFILE* file = nullptr;
    boost::lockfree::spsc_queue<float> campioni{capienza};
    std::atomic<bool> fine{false};
    std::atomic<bool> persi{false};

    // The writer's own, read by others only once it has finished.
    int errore_io = 0;  // errno of the first write that failed
    bool guasta = false;

    std::mutex mutex;
    std::condition_variable cv;
    bool finito = false;  // the writer has closed the file

    void scrivi();
    bool svuota();
    void guasto(const char* perche);

    // libsndfile does not always tell a failed write: its MP3 encoder returns every sample as
    // written, and nothing that the close itself writes (the last frames, the header) is reported
    // at all. On a file that can seek, every byte goes through these, and the first error is kept.
    static sf_count_t lunghezza(void* s);
    static sf_count_t sposta(sf_count_t posizione, int da, void* s);
    static sf_count_t leggi(void* buf, sf_count_t n, void* s);
    static sf_count_t scrivi_byte(const void* buf, sf_count_t n, void* s);
    static sf_count_t posizione(void* s);
    static SF_VIRTUAL_IO accesso_al_file;
};

sf_count_t Registrazione::Stato::lunghezza(void* s) {
    struct stat st {};
    return fstat(static_cast<Stato*>(s)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t Registrazione::Stato::sposta(sf_count_t posizione, int da, void* s) {
    return lseek(static_cast<Stato*>(s)->fd, posizione, da);
}

sf_count_t Registrazione::Stato::leggi(void* buf, sf_count_t n, void* s) {
    const ssize_t letti = read(static_cast<Stato*>(s)->fd, buf, static_cast<std::size_t>(n));
    return letti < 0 ? 0 : letti;
}

sf_count_t Registrazione::Stato::scrivi_byte(const void* buf, sf_count_t n, void* p) {
    Stato& s = *static_cast<Stato*>(p);
    const auto* b = static_cast<const char*>(buf);
    sf_count_t fatti = 0;
    while (fatti < n) {
        const ssize_t k = write(s.fd, b + fatti, static_cast<std::size_t>(n - fatti));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            if (s.errore_io == 0)
                s.errore_io = errno;
            break;
        }
        fatti += k;
    }
    return fatti;
}

sf_count_t Registrazione::Stato::posizione(void* s) {
    return lseek(static_cast<Stato*>(s)->fd, 0, SEEK_CUR);
}

SF_VIRTUAL_IO Registrazione::Stato::accesso_al_file = {lunghezza, sposta, leggi, scrivi_byte,
                                                       posizione};

int Registrazione::formato_di(const std::string& nome) {
    const auto punto = nome.find_last_of('.');
    if (punto == std::string::npos || nome.find('/', punto) != std::string::npos)
        return 0;
    std::string ext = nome.substr(punto + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "wav")
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ext == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (ext == "ogg")
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == "opus")
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (ext == "mp3")
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return 0;
}

Registrazione::Registrazione(const char* nome, int rate_hz) : nome_(nome) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = formato_di(nome_);
    if (info.format == 0) {
        errore_ = formato_sconosciuto;
        return;
    }
    if (!sf_format_check(&info)) {
        errore_ = "questa libsndfile non scrive questo formato";
        return;
    }
    auto s = std::make_shared<Stato>();
    s->nome = esterno(nome);
    s->fd = crea_file(nome, errore_);
    if (s->fd < 0)
        return;
    // A pipe cannot seek: libsndfile writes to it on its own, knowing what each format then
    // leaves out (and refusing WAV, whose header comes back at the end).
    const bool si_sposta = lseek(s->fd, 0, SEEK_CUR) >= 0;
    s->file = si_sposta ? sf_open_virtual(&Stato::accesso_al_file, SFM_WRITE, &info, s.get())
                        : sf_open_fd(s->fd, SFM_WRITE, &info, SF_FALSE);
    if (s->file == nullptr) {
        errore_ = sf_strerror(nullptr);
        close(s->fd);
        return;
    }
    sf_command(s->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A WAV header that follows the data, so that even a run killed outright leaves a file
    // that opens.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        sf_command(s->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    stato_ = s;
    scrittore_ = std::thread([s] { s->scrivi(); });
}

Registrazione::~Registrazione() { chiudi(); }

void Registrazione::scrivi(const float* x, std::size_t n) {
    if (stato_ == nullptr || chiusa_.load(std::memory_order_relaxed))
        return;
    if (stato_->campioni.push(x, n) != n)
        stato_->persi.store(true, std::memory_order_relaxed);
}

std::size_t Registrazione::spazio() const {
    return stato_ == nullptr ? SIZE_MAX : stato_->campioni.write_available();
}

void Registrazione::Stato::guasto(const char* perche) {
    if (guasta)
        return;
    guasta = true;
    avvisa("Errore di scrittura della registrazione %s: %s\n", nome.c_str(), perche);
}

bool Registrazione::Stato::svuota() {
    float buf[blocco];
    bool qualcosa = false;
    for (;;) {
        const std::size_t n = campioni.pop(buf, blocco);
        if (n == 0)
            return qualcosa;
        qualcosa = true;
        if (guasta)
            continue;  // the file is past saving: keep the ring moving
        const sf_count_t scritti = sf_write_float(file, buf, static_cast<sf_count_t>(n));
        if (errore_io != 0)
            guasto(std::strerror(errore_io));
        else if (scritti != static_cast<sf_count_t>(n) || sf_error(file) != SF_ERR_NO_ERROR)
            guasto(sf_strerror(file));
    }
}

void Registrazione::Stato::scrivi() {
    a_riposo();
    while (!fine.load(std::memory_order_acquire)) {
        if (!svuota())
            std::this_thread::sleep_for(intervallo);
    }
    svuota();
    if (persi.load())
        guasto("il disco non ha tenuto il passo: mancano dei campioni");
    sf_write_sync(file);
    const int esito = sf_close(file);
    if (errore_io != 0)
        guasto(std::strerror(errore_io));
    else if (esito != 0)
        guasto(sf_error_number(esito));
    if (close(fd) != 0)
        guasto(std::strerror(errno));
    const std::lock_guard<std::mutex> lock(mutex);
    finito = true;
    cv.notify_all();
}

bool Registrazione::chiudi() {
    if (stato_ == nullptr)
        return true;
    if (chiusa_.exchange(true))
        return esito_;
    Stato& s = *stato_;
    s.fine.store(true, std::memory_order_release);
    bool finito = false;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        finito = s.cv.wait_for(lock, attesa_scrittore, [&s] { return s.finito; });
    }
    if (!finito) {
        // Stuck in a write that may never return: it keeps its own state, and dies with the
        // process.
        scrittore_.detach();
        avvisa("Errore di scrittura della registrazione %s: il file non accetta pi\x97 dati, la "
               "registrazione resta incompleta\n",
               s.nome.c_str());
        esito_ = false;
        return false;
    }
    scrittore_.join();
    esito_ = !s.guasta;
    return esito_;
}

}  // namespace piattaforma
