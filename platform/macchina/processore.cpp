#include "macchina/processore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace piattaforma {

namespace {

constexpr uint64_t ns_al_secondo = 1'000'000'000;
constexpr uint64_t ns_in_10_s = 10 * ns_al_secondo;

int32_t tick_di(uint64_t ns) {
    // In two parts, so that the product cannot overflow however long the run.
    const uint64_t t =
        ns / ns_in_10_s * pc::tick_ogni_10_s + ns % ns_in_10_s * pc::tick_ogni_10_s / ns_in_10_s;
    // 2^31 ticks are more than three years: the count cannot wrap within a run.
    return static_cast<int32_t>(t);
}

}  // namespace

bool TempoPubblicato::avanza(uint64_t m) {
    uint64_t v = v_.load(std::memory_order_acquire);
    for (;;) {
        if (!(v & in_attesa_bit))
            return false;
        if ((v & ~in_attesa_bit) >= m)
            return true;
        if (v_.compare_exchange_weak(v, m | in_attesa_bit, std::memory_order_acq_rel))
            return true;
    }
}

uint64_t TempoPubblicato::chiudi_attesa() {
    uint64_t v = v_.load(std::memory_order_acquire);
    while (!v_.compare_exchange_weak(v, v & ~in_attesa_bit, std::memory_order_acq_rel)) {
    }
    return v & ~in_attesa_bit;
}

void Processore::imposta_velocita(uint64_t iterazioni_al_secondo) {
    velocita_ = iterazioni_al_secondo;
    resto_ = 0;
}

void Processore::segui(Orologio* orologio, uint64_t vantaggio_ns, bool ogni_accesso, bool sentito) {
    orologio_ = orologio;
    vantaggio_ns_ = vantaggio_ns;
    ogni_accesso_ = ogni_accesso;
    sentito_ = sentito;
}

uint64_t Processore::adesso_ns() const { return ospite() ? monotono_ns() : ns_; }

bool Processore::tenuto() const {
    return !ospite() && orologio_ != nullptr && ancorato_.load(std::memory_order_relaxed) &&
           !libero_.load(std::memory_order_relaxed);
}

uint64_t Processore::adesso_fuori_ordine_ns() const {
    return tenuto() ? orologio_->adesso_ns() : adesso_ns();
}

int32_t Processore::tick() const { return tick_di(adesso_ns()); }

void Processore::tieni_il_passo(uint64_t vantaggio_ns) {
    if (!tenuto() || ns_ <= orologio_->adesso_ns() + vantaggio_ns)
        return;
    const uint64_t t0 = monotono_ns();
    orologio_->attendi(ns_ - vantaggio_ns);
    attesa_totale_ns_.fetch_add(monotono_ns() - t0, std::memory_order_relaxed);
}

void Processore::esegui_iterazioni(int32_t n) {
    if (ospite() || n <= 0)
        return;
    // Exactly, with the remainder carried: a billion delays add up to no drift at all.
    const uint64_t totale = resto_ + static_cast<uint64_t>(n) * ns_al_secondo;
    ns_ += totale / velocita_;
    resto_ = totale % velocita_;
    pubblica();
    tieni_il_passo(vantaggio_ns_);
}

void Processore::pausa_secondi(unsigned secondi) {
    if (ospite()) {
        dormi_fino_a(monotono_ns() + secondi * ns_al_secondo);
        return;
    }
    ns_ += secondi * ns_al_secondo;
    pubblica();
    tieni_il_passo(vantaggio_ns_);
}

void Processore::pausa_ns(uint64_t ns) {
    if (ospite()) {
        dormi_fino_a(monotono_ns() + ns);
        return;
    }
    ns_ += ns;
    pubblica();
    tieni_il_passo(vantaggio_ns_);
}

IstanteAccesso Processore::accesso() {
    if (ospite()) {
        ultimo_accesso_ns_ = monotono_ns();
        return {ultimo_accesso_ns_, cicli_bus_++ * costo_accesso_ns};
    }
    // The real hardware sounds the moment it is written: an access well ahead of its time waits
    // for it exactly. One a few bus cycles ahead goes at once, or every settling read would be
    // a sleep of its own.
    if (ogni_accesso_ && tenuto() && ns_ > orologio_->adesso_ns() + passo::tolleranza_accesso_ns) {
        const uint64_t t0 = monotono_ns();
        orologio_->attendi(ns_);
        attesa_totale_ns_.fetch_add(monotono_ns() - t0, std::memory_order_relaxed);
    }
    const uint64_t t = ns_;
    ns_ += costo_accesso_ns;
    ultimo_accesso_ns_ = t;
    return {t, t};
}

void Processore::prima_del_tasto() {
    if (ospite())
        return;
    if (tenuto())
        pubblicato_.apri_attesa(ns_);
    else
        pubblica();
}

void Processore::dopo_il_tasto() {
    if (ospite())
        return;
    // Take the wait back from the sound, if one was open, with whatever time it moved the
    // machine on to.
    uint64_t dopo = pubblicato_.chiudi_attesa();
    if (tenuto()) {
        dopo = std::max(dopo, orologio_->adesso_ns() + orologio_->margine_ns());
    } else if (orologio_ != nullptr && !ancorato_.load(std::memory_order_relaxed) &&
               !libero_.load(std::memory_order_relaxed)) {
        // The first key: what is heard starts here. What came before (the silent start-up) ran
        // as fast as the host allowed and is not waited for.
        orologio_->ancora(ns_);
        ancorato_.store(true, std::memory_order_release);
        pubblica();
        avvisa_dopo_il_tasto();
        return;
    }
    if (dopo > ns_) {
        ns_ = dopo;
        resto_ = 0;
    }
    pubblica();
    avvisa_dopo_il_tasto();
}

void Processore::avvisa_dopo_il_tasto() const {
    if (void (*avviso)() = avviso_.load(std::memory_order_acquire))
        avviso();
}

uint64_t Processore::istante_evento() const {
    if (ospite())
        return monotono_ns();  // its time is the host's clock itself
    if (orologio_ == nullptr || !ancorato_.load(std::memory_order_acquire))
        return 0;
    return orologio_->adesso_ns() + orologio_->margine_ns();
}

void Processore::dopo_l_evento(uint64_t m) {
    if (ospite())
        return;
    // The sound may have moved the published time a little past m while this thread woke: the
    // writes go at m all the same, since what is rendered stays the look-ahead short of it.
    pubblicato_.chiudi_attesa();
    if (m > ns_) {
        ns_ = m;
        resto_ = 0;
    }
    pubblica();
}

void Processore::attendi_ascolto() {
    if (udito())
        orologio_->attendi(ultimo_accesso_ns_);
}

void Processore::attendi_il_presente() {
    // Back to where a key leaves the machine, the margin ahead: the sound has rendered nearly
    // that far (all but its look-ahead), so the device never runs dry while the line waits.
    const uint64_t margine = orologio_ != nullptr ? orologio_->margine_ns() : 0;
    if (udito() && ns_ > orologio_->adesso_ns() + margine)
        orologio_->attendi(ns_ - margine);
}

bool leggi_velocita(const char* testo, uint64_t& v) {
    if (strcasecmp(testo, "386") == 0) {
        v = iterazioni_386;
        return true;
    }
    if (strcasecmp(testo, "p2") == 0) {
        v = iterazioni_p2;
        return true;
    }
    if (*testo < '0' || *testo > '9')
        return false;
    errno = 0;
    char* fine = nullptr;
    const unsigned long long n = std::strtoull(testo, &fine, 10);
    if (errno != 0 || *fine != '\0' || n < velocita_minima || n > velocita_massima)
        return false;
    v = n;
    return true;
}

Processore& processore() {
    static Processore p;
    return p;
}

}  // namespace piattaforma
