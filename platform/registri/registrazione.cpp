#include "registri/registrazione.h"

#include "macchina/orologio.h"
#include "registri/file_in_uscita.h"
#include "registri/formati.h"
#include "terminale/testo.h"

#include <algorithm>
#include <boost/lockfree/spsc_queue.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace piattaforma {

namespace {
// 43 s of sound at 48 kHz: a disk would have to stall that long before a sample is lost.
constexpr std::size_t capienza = 1u << 21;
constexpr std::size_t blocco = 4096;
constexpr uint64_t attesa_disco_ns = 1'000'000'000;
}  // namespace

struct Registrazione::Stato : Scrittore::Lavoro {
    std::string nome;  // for the messages, as esterno() gives it
    int fd = -1;
    SNDFILE* file = nullptr;
    boost::lockfree::spsc_queue<float> campioni{capienza};
    std::atomic<bool> persi{false};

    // The writer's own, read by others only once it has finished.
    int errore_io = 0;  // errno of the first write that failed
    bool guasta = false;

    bool svuota() override;
    void chiudi_file() override;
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
    // After a write that failed (a full disk) the file ends where it got: nothing more goes in,
    // not even the header the close would write, which would claim what never reached the disk
    // (an MP3's whole length).
    if (s.errore_io != 0)
        return 0;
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
    Formato f{};
    if (!piattaforma::formato_di(nome, f))
        return 0;
    switch (f) {
    case Formato::wav:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case Formato::flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case Formato::ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Formato::opus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case Formato::mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

Registrazione::Registrazione(const char* nome, int rate_hz, bool aspetta_il_disco)
    : nome_(nome), aspetta_il_disco_(aspetta_il_disco) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = formato_di(nome_);
    if (info.format == 0) {
        errore_ = formato_sconosciuto();
        return;
    }
    if (!sf_format_check(&info)) {
        errore_ = "questa libsndfile non scrive questo formato";
        return;
    }
    auto s = std::make_shared<Stato>();
    s->nome = esterno(nome);
    s->fd = file_.apri(nome, errore_);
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
    scrittore_ = std::make_unique<Scrittore>(s);
}

Registrazione::~Registrazione() { chiudi(); }

std::size_t Registrazione::quanti(uint64_t, std::size_t n) {
    if (stato_ == nullptr || !aspetta_il_disco_)
        return n;
    const std::size_t posto = stato_->campioni.write_available();
    if (posto > 0) {
        disco_pieno_da_ns_ = 0;
        return std::min(n, posto);
    }
    const uint64_t ora = monotono_ns();
    if (disco_pieno_da_ns_ == 0) {
        disco_pieno_da_ns_ = ora;
    } else if (ora - disco_pieno_da_ns_ > attesa_disco_ns) {
        // A disk that has taken nothing for a second: the sound no longer waits for it, and the
        // recording will say what it lost.
        aspetta_il_disco_ = false;
        return n;
    }
    return 0;
}

void Registrazione::scrivi(uint64_t, const float* x, std::size_t n) {
    if (stato_ == nullptr || chiusa_.load(std::memory_order_relaxed))
        return;
    if (stato_->campioni.push(x, n) != n)
        stato_->persi.store(true, std::memory_order_relaxed);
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

void Registrazione::Stato::chiudi_file() {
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
}

bool Registrazione::chiudi() {
    if (stato_ == nullptr)
        return true;
    if (chiusa_.exchange(true))
        return esito_;
    Stato& s = *stato_;
    if (!scrittore_->chiudi(std::chrono::steady_clock::now() + attesa_scrittore)) {
        avvisa("Errore di scrittura della registrazione %s: il file non accetta pi\x97 dati, la "
               "registrazione resta incompleta\n",
               s.nome.c_str());
        esito_ = false;
        return false;
    }
    esito_ = !s.guasta;
    if (std::string perche; !file_.concludi(perche)) {
        avvisa("Impossibile mettere al suo posto la registrazione %s: %s\n", s.nome.c_str(),
               perche.c_str());
        esito_ = false;
    }
    return esito_;
}

}  // namespace piattaforma
