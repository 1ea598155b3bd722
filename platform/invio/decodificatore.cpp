#include "invio/decodificatore.h"

#include "invio/morse.h"

#include <algorithm>
#include <cmath>

namespace invio {

namespace {

// The weight of each new element in the unit followed, and in the lengths followed against it:
// the unit follows a change of speed within a few elements, the proportions of a fist slowly.
constexpr double peso_unita = 0.3;
constexpr double peso_rapporti = 0.15;
// Between the marks of one character sorted by length, a step at least this large parts the dots
// from the dashes: a dash is three dots, and at 20% off either way still twice one.
constexpr double passo_punto_linea = 1.7;
// How far from the parting the unit puts the largest step may be and still part dots from dashes:
// a sender at half or twice the speed followed reads from the first character.
constexpr double fuori_soglia = 2;
// The gaps between words, against those between characters, when nothing says otherwise.
constexpr double parola_su_carattere = 7.0 / 3.0;

bool e_segno(Tipo t) { return t == Tipo::punto || t == Tipo::linea; }

}  // namespace

Decodificatore::Decodificatore(const Attesa& a)
    : u_(a.unita_ns), spazio_u_(a.tra_elementi_u > 0 ? a.tra_elementi_u : 1),
      carattere_u_(a.tra_caratteri_u > 0 ? a.tra_caratteri_u : 3),
      parola_u_(a.tra_parole_u > 0 ? a.tra_parole_u : carattere_u_ * parola_su_carattere),
      carattere_noto_(a.tra_caratteri_u > 0) {}

double Decodificatore::soglia_carattere_ns() const { return u_ * (spazio_u_ + carattere_u_) / 2; }

double Decodificatore::soglia_parola_ns() const { return u_ * (carattere_u_ + parola_u_) / 2; }

void Decodificatore::segui_unita(double x, double rapporto) {
    u_ += peso_unita * (x / rapporto - u_);
}

void Decodificatore::fronte(const Fronte& f) {
    if (in_sospeso_) {
        in_sospeso_ = false;
        if (f.giu != sospeso_.giu && f.t_ns < sospeso_.t_ns + rimbalzo_ns)
            return;  // a bounce: neither edge was meant
        conferma(sospeso_);
    }
    if (f.giu == giu_)
        return;
    sospeso_ = f;
    in_sospeso_ = true;
}

void Decodificatore::avanza(uint64_t t_ns) {
    if (in_sospeso_) {
        if (t_ns < sospeso_.t_ns + rimbalzo_ns)
            return;
        in_sospeso_ = false;
        conferma(sospeso_);
    }
    if (!giu_ && !lettera_.empty() && static_cast<double>(t_ns - t_su_) >= soglia_carattere_ns())
        chiudi_carattere();
}

uint64_t Decodificatore::prossimo_ns() const {
    if (in_sospeso_)
        return sospeso_.t_ns + rimbalzo_ns;
    if (!giu_ && !lettera_.empty())
        return t_su_ + static_cast<uint64_t>(std::ceil(soglia_carattere_ns()));
    return mai;
}

void Decodificatore::chiudi() {
    if (in_sospeso_) {
        in_sospeso_ = false;
        conferma(sospeso_);
    }
    if (!giu_ && !lettera_.empty())
        chiudi_carattere();
}

void Decodificatore::conferma(const Fronte& f) {
    if (!f.giu) {
        lettera_.push_back({t_giu_, f.t_ns - t_giu_, Tipo::punto, u_, 0});
        giu_ = false;
        t_su_ = f.t_ns;
        return;
    }
    if (iniziato_) {
        const uint64_t g = f.t_ns - t_su_;
        if (!lettera_.empty() && static_cast<double>(g) < soglia_carattere_ns()) {
            lettera_.push_back({t_su_, g, Tipo::tra_elementi, u_, 0});
        } else {
            if (!lettera_.empty())
                chiudi_carattere();
            const double x = static_cast<double>(g) / u_;
            Tipo tipo = Tipo::tra_caratteri;
            if (!carattere_noto_) {
                // The first gap between characters sets the spacing, Farnsworth's or not.
                carattere_noto_ = true;
                carattere_u_ = x;
                parola_u_ = x * parola_su_carattere;
            } else if (static_cast<double>(g) >= soglia_parola_ns()) {
                tipo = Tipo::tra_parole;
                parola_u_ += peso_rapporti * (x - parola_u_);
            } else {
                carattere_u_ += peso_rapporti * (x - carattere_u_);
            }
            elementi_.push_back({t_su_, g, tipo, u_, testo_.empty() ? 0 : testo_.size() - 1});
            if (tipo == Tipo::tra_parole)
                testo_.push_back(' ');
        }
    }
    iniziato_ = true;
    giu_ = true;
    t_giu_ = f.t_ns;
}

void Decodificatore::chiudi_carattere() {
    // The marks sorted by length: the largest step between two of them, if large enough, parts
    // the dots from the dashes; else they are all of one kind, told by the unit followed.
    std::vector<double> segni;
    for (const Elemento& e : lettera_)
        if (e_segno(e.tipo))
            segni.push_back(static_cast<double>(e.durata_ns));
    std::sort(segni.begin(), segni.end());
    const double soglia_unita = u_ * (1 + linea_u_) / 2;
    double soglia = soglia_unita;
    double passo = 0;
    for (std::size_t i = 1; i < segni.size(); ++i) {
        const double r = segni[i] / std::max(segni[i - 1], 1.0);
        const double tra = std::sqrt(segni[i] * segni[i - 1]);
        // A step far from where the unit followed puts the parting is two dashes (or dots) of
        // uneven length, not a dot and a dash.
        if (r > passo && r >= passo_punto_linea && tra > soglia_unita / fuori_soglia &&
            tra < soglia_unita * fuori_soglia) {
            passo = r;
            soglia = tra;
        }
    }
    std::string codice;
    const std::size_t posto = testo_.size();
    for (Elemento& e : lettera_) {
        const auto x = static_cast<double>(e.durata_ns);
        e.unita_ns = u_;
        e.carattere = posto;
        if (e_segno(e.tipo)) {
            e.tipo = x < soglia ? Tipo::punto : Tipo::linea;
            codice.push_back(e.tipo == Tipo::punto ? '.' : '-');
        }
        // What each element says of the sender's speed, and of the proportions of the fist.
        switch (e.tipo) {
        case Tipo::punto:
            segui_unita(x, 1);
            break;
        case Tipo::linea:
            linea_u_ += peso_rapporti * (x / u_ - linea_u_);
            segui_unita(x, linea_u_);
            break;
        default:
            spazio_u_ += peso_rapporti * (x / u_ - spazio_u_);
            segui_unita(x, spazio_u_);
            break;
        }
        elementi_.push_back(e);
    }
    testo_.push_back(carattere_morse(codice));
    lettera_.clear();
}

}  // namespace invio
