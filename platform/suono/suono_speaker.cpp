#include "suono/suono_speaker.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace piattaforma {

namespace {

constexpr int larghezza = 2 * SuonoSpeaker::mezzo_gradino;
constexpr int fasi = 512;
// Cut-off at 0.42 of the sample rate and a Kaiser window of beta 8: the stop band (about 80 dB
// down) begins below the Nyquist frequency, so harmonics above it are gone before they can fold.
constexpr double taglio = 0.42;
constexpr double beta_kaiser = 8.0;

double bessel_i0(double x) {
    double s = 1, t = 1;
    for (int k = 1; k < 40; ++k) {
        t *= (x / (2 * k)) * (x / (2 * k));
        s += t;
    }
    return s;
}

double impulso(double x) {
    static const double i0b = bessel_i0(beta_kaiser);
    const double r = x / SuonoSpeaker::mezzo_gradino;
    if (std::fabs(r) >= 1)
        return 0;
    const double finestra = bessel_i0(beta_kaiser * std::sqrt(1 - r * r)) / i0b;
    const double a = 2 * taglio * x;
    const double sinc = a == 0 ? 1 : std::sin(M_PI * a) / (M_PI * a);
    return 2 * taglio * sinc * finestra;
}

// tabella[f][k]: how much of a unit step at time floor(t) + f / fasi the output gains from
// sample floor(t) - mezzo_gradino + k to the next: the band-limited step's rise over that sample,
// the integral of the windowed sinc over it. Summed sample by sample, the output then crosses
// half the step at t itself. Each row sums to exactly 1, so the level after a step is exact.
const std::vector<double>& tabella() {
    static const std::vector<double> t = [] {
        constexpr int punti = 16;  // midpoint rule over each sample
        std::vector<double> v(static_cast<std::size_t>((fasi + 1) * larghezza));
        for (int f = 0; f <= fasi; ++f) {
            const double frazione = static_cast<double>(f) / fasi;
            double somma = 0;
            for (int k = 0; k < larghezza; ++k) {
                const double fine = (k - SuonoSpeaker::mezzo_gradino + 1) - frazione;
                double integrale = 0;
                for (int p = 0; p < punti; ++p)
                    integrale += impulso(fine - 1 + (p + 0.5) / punti);
                integrale /= punti;
                v[static_cast<std::size_t>(f * larghezza + k)] = integrale;
                somma += integrale;
            }
            for (int k = 0; k < larghezza; ++k)
                v[static_cast<std::size_t>(f * larghezza + k)] /= somma;
        }
        return v;
    }();
    return t;
}

}  // namespace

SuonoSpeaker::SuonoSpeaker(double rate_hz, float ampiezza)
    : rate_hz_(rate_hz), ampiezza_(ampiezza), dc_r_(1 - 2 * M_PI * 5.0 / rate_hz) {
    tabella();
}

double SuonoSpeaker::livello() const {
    if (!(porta_.leggi() & pc::dati_speaker))
        return 0;
    return pit_.uscita_alta() ? ampiezza_ : -ampiezza_;
}

void SuonoSpeaker::aggiungi_gradino(double t, double delta) {
    if (delta == 0)
        return;
    const double base = std::floor(t);
    const auto f = static_cast<int>(std::lround((t - base) * fasi));
    const double* riga = &tabella()[static_cast<std::size_t>(f * larghezza)];
    const auto primo = static_cast<int64_t>(base) - mezzo_gradino + 1;
    for (int k = 0; k < larghezza; ++k)
        incrementi_[static_cast<std::size_t>(primo + k) % anello] += delta * riga[k];
    livello_ += delta;
    ultimo_gradino_ = t;
    gradini_.push_back({primo, primo + larghezza, livello_});
}

void SuonoSpeaker::fronti_fino_a(double t) {
    Pit::Transizione tr{};
    for (;;) {
        const double prima = livello();
        if (!pit_.prossima(cicli(t), tr))
            break;
        aggiungi_gradino(tr.t / pc::clock_pit_hz * rate_hz_, livello() - prima);
    }
}

void SuonoSpeaker::scrivi(Dispositivo dispositivo, uint8_t valore, double t) {
    const double minimo = static_cast<double>(pos_) + mezzo_gradino;
    if (t < minimo) {
        t = minimo;
        ++in_ritardo_;
    }
    fronti_fino_a(t);
    const double prima = livello();
    switch (dispositivo) {
    case Dispositivo::pit_controllo:
        pit_.scrivi_controllo(valore, cicli(t));
        break;
    case Dispositivo::pit_canale_2:
        pit_.scrivi_contatore(valore, cicli(t));
        break;
    case Dispositivo::sistema:
        porta_.scrivi(valore);
        pit_.imposta_gate((valore & pc::gate_timer_2) != 0, cicli(t));
        break;
    default:
        break;
    }
    aggiungi_gradino(t, livello() - prima);
}

void SuonoSpeaker::genera(float* out, std::size_t n) {
    // In pieces, so that no step reaches further into the ring than it holds.
    constexpr std::size_t pezzo = 2048;
    while (n > pezzo) {
        genera(out, pezzo);
        out += pezzo;
        n -= pezzo;
    }
    fronti_fino_a(static_cast<double>(pos_ + n) + mezzo_gradino);
    while (!gradini_.empty() && gradini_.front().fine <= static_cast<int64_t>(pos_)) {
        livello_uscito_ = gradini_.front().livello;
        gradini_.pop_front();
    }
    // Silence that has fallen to exact zero, with no step to shape it: it stays exact zero, so
    // it is written as such, not computed.
    if (gradini_.empty() && livello_uscito_ == 0 && somma_ == 0 && dc_x_ == 0 && dc_y_ == 0) {
        std::fill(out, out + n, 0.0f);
        pos_ += n;
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Silent, with every step that shaped the output so far behind, none shaping this
        // sample, and the DC blocker settled below anything audible: from here the output is
        // exactly zero, not a tail that never quite ends.
        const auto p = static_cast<int64_t>(pos_);
        while (!gradini_.empty() && gradini_.front().fine <= p) {
            livello_uscito_ = gradini_.front().livello;
            gradini_.pop_front();
        }
        if (dc_y_ != 0 && livello_uscito_ == 0 && std::fabs(dc_y_) < 1e-4 &&
            (gradini_.empty() || gradini_.front().primo > p))
            somma_ = dc_x_ = dc_y_ = 0;
        double& inc = incrementi_[pos_ % anello];
        somma_ += inc;
        inc = 0;
        ++pos_;
        // The timer's output is a rectangle with a little DC of its own (odd counts); the cone
        // does not hold a level, so neither does the sound.
        dc_y_ = somma_ - dc_x_ + dc_r_ * dc_y_;
        dc_x_ = somma_;
        out[i] = static_cast<float>(dc_y_);
    }
}

bool SuonoSpeaker::silenzioso() const {
    return livello_ == 0 && livello() == 0 &&
           static_cast<double>(pos_) > ultimo_gradino_ + mezzo_gradino + 1 &&
           std::fabs(dc_y_) < 1e-4;
}

}  // namespace piattaforma
