/*
 * Encodes mono float samples into a sound file through libsndfile, away from the thread that
 * produces them. The constructor opens the file and starts the writer thread; scrivi pushes
 * samples into a ring, and svuota pops them in blocks and encodes them. chiudi raises fine_, joins
 * the writer and only then uses the file itself, since no lock guards file_ or guasta_.
 */
#include "registrazione.h"

#include "testo.h"
#include "thread_a_riposo.h"

#include <algorithm>
#include <boost/lockfree/spsc_queue.hpp>
#include <cctype>
#include <chrono>
#include <sndfile.h>

namespace piattaforma {

namespace {
// 43 s of sound at 48 kHz: a disk would have to stall that long before a sample is lost.
constexpr std::size_t capienza = 1u << 21;
constexpr std::size_t blocco = 4096;
constexpr auto intervallo = std::chrono::milliseconds(20);

SNDFILE* sf(void* p) { return static_cast<SNDFILE*>(p); }
}  // namespace

const char* const Registrazione::formato_sconosciuto =
    "formato sconosciuto: il nome deve finire in .wav, .flac, .ogg, .opus o .mp3";

// Single producer, single consumer: one thread may push (scrivi) and one may pop (the writer).
struct Registrazione::Anello {
    boost::lockfree::spsc_queue<float> campioni{capienza};
};

int Registrazione::formato_di(const std::string& nome) {
    const auto punto = nome.find_last_of('.');
    // A slash after the last dot puts the dot in a folder's name: "prove.d/lezione" has no
    // extension and gives 0.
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

Registrazione::Registrazione(const char* nome, int rate_hz)
    : nome_(nome), anello_(std::make_unique<Anello>()) {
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
    SNDFILE* f = sf_open(nome, SFM_WRITE, &info);
    if (f == nullptr) {
        errore_ = sf_strerror(nullptr);
        return;
    }
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A WAV header that follows the data, so that even a run killed outright leaves a file
    // that opens.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        sf_command(f, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    file_ = f;
    // Started last, because the writer uses file_ and anello_ at once. The early returns above
    // leave file_ null and no thread to join.
    scrittore_ = std::thread([this] { scrivi_su_disco(); });
}

Registrazione::~Registrazione() { chiudi(); }

void Registrazione::scrivi(const float* x, std::size_t n) {
    if (file_ == nullptr || chiusa_.load(std::memory_order_relaxed))
        return;
    // push takes what fits and never waits; the rest is dropped. Only a flag is set here, and
    // chiudi reports the loss.
    if (anello_->campioni.push(x, n) != n)
        persi_.store(true, std::memory_order_relaxed);
}

void Registrazione::guasto(const std::string& perche) {
    // Only the first failure is reported; later ones are mostly its consequences.
    if (guasta_)
        return;
    guasta_ = true;
    avvisa("Errore di scrittura della registrazione %s: %s\n", nome_.c_str(), perche.c_str());
}

bool Registrazione::svuota() {
    float buf[blocco];
    bool qualcosa = false;
    for (;;) {
        const std::size_t n = anello_->campioni.pop(buf, blocco);
        if (n == 0)
            return qualcosa;
        qualcosa = true;
        if (guasta_)
            continue;  // the file is past saving: keep the ring moving
        const sf_count_t scritti = sf_write_float(sf(file_), buf, static_cast<sf_count_t>(n));
        if (scritti != static_cast<sf_count_t>(n))
            guasto(sf_strerror(sf(file_)));
    }
}

void Registrazione::scrivi_su_disco() {
    a_riposo();
    while (!fine_.load(std::memory_order_acquire)) {
        // Sleeps only on an empty ring: at 48 kHz, 20 ms brings about 960 samples, far below
        // capienza.
        if (!svuota())
            std::this_thread::sleep_for(intervallo);
    }
    // Samples pushed after the last empty pop but before fine_ was seen are still in the ring.
    svuota();
}

bool Registrazione::chiudi() {
    if (file_ == nullptr)
        return true;
    // file_ stays set after closing, so this exchange is what keeps a later call, such as the
    // destructor's, from closing twice.
    if (chiusa_.exchange(true))
        return !guasta_;
    fine_.store(true, std::memory_order_release);
    if (scrittore_.joinable())
        scrittore_.join();
    if (persi_.load())
        guasto("il disco non ha tenuto il passo: mancano dei campioni");
    sf_write_sync(sf(file_));
    const int esito = sf_close(sf(file_));
    // The handle is gone after sf_close, so the text comes from the returned code.
    if (esito != 0)
        guasto(sf_error_number(esito));
    return !guasta_;
}

}  // namespace piattaforma
