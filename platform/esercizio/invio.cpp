/*
 * Runs a session in which the learner keys each group shown. Contact events go through the keyer,
 * and the edges it gives go to the tone, to the decoder and into the list of the try. When a group
 * ends, the decoded text is compared with the one asked, scored, measured, drawn if a picture was
 * chosen, and logged. The calls go in order: invio_scegli, invio_inizia, invio_del_gruppo for each
 * group, invio_fine. They share the choices, the ideal timing and the running totals below, which
 * are not set back between groups.
 */
#include "esercizio/invio.h"

#include "esercizio/confronto.h"
#include "esercizio/diario.h"
#include "esercizio/diario_invio.h"
#include "esercizio/immagine.h"
#include "invio/decodificatore.h"
#include "invio/disegno.h"
#include "invio/misura.h"
#include "macchina/processore.h"
#include "tempo.h"
#include "terminale/ingresso.h"
#include "terminale/linee_modem.h"
#include "terminale/tastiera_estesa.h"
#include "terminale/testo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace piattaforma {

namespace {

constexpr int invio_tasto = '\r';  // Enter, in raw mode
constexpr int a_capo = '\n';
constexpr int cancella = 0x7F;  // Backspace
constexpr int ctrl_h = 0x08;
constexpr int ctrl_u = 0x15;
constexpr int fine_minuscola = 'n';
constexpr int fine_maiuscola = 'N';
// How long the terminal may take to answer whether it reports key releases.
constexpr int attesa_risposta_ms = 1000;
// The silence that ends a group: two seconds, and at least twice the gap between words.
constexpr uint64_t silenzio_minimo_ns = 2'000'000'000;
// The standard gaps are seven units between words and three between characters.
constexpr double parola_su_carattere = 7.0 / 3.0;
constexpr double ns_al_secondo = 1e9;

// The device and picture names in here, and the file name in the settings, are kept as pointers,
// so their strings must outlive the session.
SceltaInvio scelta;
ImpostazioniInvio impostazioni{};
// Each try builds its decoder from this, so invio_inizia must fill it before the first group.
invio::Attesa attesa;
uint64_t unita_ns = 0;
uint64_t silenzio_ns = silenzio_minimo_ns;
std::string id_sessione;
std::string data_inizio;
uint64_t inizio_ns = 0;
bool iniziata = false;  // its first line is in the log
// Once one of these two turns false, no further write of its kind is tried, the message is not
// repeated, and invio_fine reports the failure.
bool diario_ok = true;
bool disegno_ok = true;

std::size_t gruppi = 0, giusti = 0, contati = 0;
diario::PerCarattere per_carattere;
// Sums over the groups that had at least one element; misurati counts those groups and is the
// divisor of the averages.
double somma_vpm = 0, somma_dispersione = 0;
std::size_t misurati = 0;
// Kept for the whole session, because the picture file is rebuilt from all of them after each
// group.
std::vector<invio::Disegno> disegni;

const char* nome_modo(invio::Modo m) {
    switch (m) {
    case invio::Modo::iambico_a:
        return "iambico-a";
    case invio::Modo::iambico_b:
        return "iambico-b";
    case invio::Modo::verticale:
        break;
    }
    return "verticale";
}

// The subtraction is unsigned: a moment before inizio_ns would wrap to a huge number instead of
// going negative.
double secondi_da(uint64_t ns) { return static_cast<double>(ns - inizio_ns) / ns_al_secondo; }

void nel_diario(const std::string& riga) {
    if (!diario_ok)
        return;
    const std::string file = diario::file_diario_invio();
    if (file.empty()) {
        avvisa("Impossibile scrivere il diario dell'invio: non trovo la cartella di casa "
               "(indicane una in XDG_DATA_HOME).\n");
        diario_ok = false;
        return;
    }
    if (!diario::aggiungi(file, riga)) {
        // The reason is read from errno, so no other call that may change it can come between the
        // failed write and this line.
        avvisa_impossibile("scrivere il diario dell'invio", file.c_str(), std::strerror(errno));
        diario_ok = false;
    }
}

// A figure as Italian writes it: a decimal comma.
std::string decimale(double x, int cifre = 1) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", cifre, x);
    for (char* p = b; *p != '\0'; ++p)
        if (*p == '.')
            *p = ',';
    return b;
}

// An ideal figure: a whole number as it is, else to a tenth.
std::string ideale(double x) {
    std::string s = decimale(x);
    // The rounding comes first: 19.96 gives "20,0" and then "20", while 2.33 stays "2,3".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ",0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// The sidetone: the program's own tone, its writes at the edge's moment on the machine's time
// line. The wait for the next event opens again after it.
void suona(const invio::Fronte& f) {
    Processore& p = processore();
    p.dopo_l_evento(f.t_ns);
    if (f.giu)
        impostazioni.tono_acceso();
    else
        impostazioni.tono_spento();
    p.prima_del_tasto();
}

// One try at a group: what was sent, and how it ended.
enum class Fine { inviato, da_capo, sessione };
// A new one for each try gives a new decoder, which follows the speed asked and not what an
// abandoned try taught it.
struct Prova {
    Fine fine = Fine::inviato;
    invio::Decodificatore decodifica{attesa};
    std::vector<invio::Fronte> fronti;  // every edge of the tone, in order
};

// Each turn waits for an event or for the earliest deadline, moves the keyer to that moment, then
// hands on the edges that came of it. Enter and a long silence leave p.fine at inviato; the other
// ways out set it.
void prova_il_gruppo(Prova& p) {
    invio::Manipolatore tasto(scelta.modo, unita_ns);
    std::vector<invio::Fronte> nuovi;
    std::size_t mostrati = 0;
    // Time handed to the keyer and the decoder must not go back, so each new moment is raised to
    // at least this one.
    uint64_t ultimo_ns = 0;  // the latest moment handled
    bool iniziato = false;  // the tone has gone on
    uint64_t ultimo_fronte_ns = 0;
    Ingresso& in = ingresso();
    processore().prima_del_tasto();
    for (;;) {
        uint64_t scadenza = std::min(tasto.prossimo_ns(), p.decodifica.prossimo_ns());
        // The silence counts only after a first tone, with the keyer at rest and the tone off: the
        // learner may think as long as needed before starting, and a key held down does not end
        // the group.
        const bool fermo = iniziato && tasto.a_riposo() && !tasto.giu();
        if (fermo)
            scadenza = std::min(scadenza, ultimo_fronte_ns + silenzio_ns);
        EventoInvio e;
        const bool arrivato = in.prossimo(e, scadenza);
        nuovi.clear();
        uint64_t t = 0;
        if (!arrivato) {
            // With no deadline to reach, a wait that gives no event can only mean that there is no
            // more input.
            if (scadenza == invio::mai || in.finito()) {
                p.fine = Fine::sessione;  // the input has ended
                break;
            }
            t = std::max(scadenza, ultimo_ns);
            tasto.avanza(t, nuovi);
        } else if (e.tipo == EventoInvio::Tipo::contatto) {
            // Two watchers (the keyboard and a port) may hand theirs in a little out of order.
            t = std::max(e.contatto.t_ns, ultimo_ns);
            // Written back so that the keyer works on the same moment that the decoder gets below.
            e.contatto.t_ns = t;
            tasto.contatto(e.contatto, nuovi);
        } else {
            const int c = e.codice;
            if (c == invio_tasto || c == a_capo)
                break;
            if (c == cancella || c == ctrl_h || c == ctrl_u) {
                p.fine = Fine::da_capo;
                break;
            }
            if (c == fine_minuscola || c == fine_maiuscola) {
                p.fine = Fine::sessione;
                break;
            }
            // Other keys are ignored, and do not move ultimo_ns.
            continue;
        }
        ultimo_ns = t;
        for (const invio::Fronte& f : nuovi) {
            suona(f);
            p.decodifica.fronte(f);
            p.fronti.push_back(f);
            ultimo_fronte_ns = f.t_ns;
            iniziato = true;
        }
        // Needed even without new edges: the decoder holds the last edge back as a possible
        // bounce, and closes a character only when enough time has passed.
        p.decodifica.avanza(t);
        const std::string& testo = p.decodifica.testo();
        // The decoder only appends to its text, so printing what lies past mostrati shows each
        // character once.
        if (testo.size() > mostrati) {
            stampa_adesso("%s", testo.substr(mostrati).c_str());
            mostrati = testo.size();
        }
        // The deadline reached may have been the keyer's or the decoder's, and an edge in this
        // same turn moves ultimo_fronte_ns forward, so the silence is checked again here.
        if (!arrivato && fermo && t >= ultimo_fronte_ns + silenzio_ns)
            break;
    }
    // The tone left on (Enter with the key down) goes off now.
    if (tasto.giu()) {
        // The key that ended the loop did not move ultimo_ns, so the moment comes from the
        // processor, and is never before the last one handled.
        const invio::Fronte f{std::max(processore().istante_evento(), ultimo_ns), false};
        suona(f);
        p.decodifica.fronte(f);
        p.fronti.push_back(f);
    }
    // Closes the wait that the last prima_del_tasto opened, here or in suona.
    processore().dopo_l_evento(ultimo_ns);
    // This confirms an edge still held back and closes the last character, so the text may grow
    // once more and its tail is printed after it.
    p.decodifica.chiudi();
    const std::string& testo = p.decodifica.testo();
    if (testo.size() > mostrati)
        stampa_adesso("%s", testo.substr(mostrati).c_str());
}

std::string riempito(std::string s, std::size_t larghezza) {
    if (s.size() < larghezza)
        s.append(larghezza - s.size(), ' ');
    return s;
}

// The measure, against the ideal of the settings: the speed asked, a dash of three dots, the gaps
// the settings give.
std::string misura_in_parole(const invio::Misura& m) {
    // A word counts as five characters: 100 characters a minute are 20 words.
    const double vpm_chiesta = impostazioni.cpm / 5;
    const double elementi_u = attesa.tra_elementi_u;
    const double caratteri_u = attesa.tra_caratteri_u;
    std::string s = "    " + decimale(m.vpm) + " parole al minuto (" + ideale(vpm_chiesta) + ")";
    // The first figure present follows a colon and the later ones a comma, whichever of them are
    // missing.
    const char* prima = ": ";
    if (m.rapporto > 0) {
        s += prima + ("la linea " + decimale(m.rapporto) + " punti (3)");
        prima = ", ";
    }
    if (m.tra_elementi.quanti > 0) {
        s += prima + ("tra gli elementi " + decimale(m.tra_elementi.media_u) + " (" +
                      ideale(elementi_u) + ")");
        prima = ", ";
    }
    if (m.tra_caratteri.quanti > 0)
        s += prima + ("tra i caratteri " + decimale(m.tra_caratteri.media_u) + " (" +
                      ideale(caratteri_u) + ")");
    // The spread is a fraction: 0.12 is shown as 12%.
    s += "; scarto " + std::to_string(static_cast<int>(std::lround(m.dispersione * 100))) + "%\n";
    return s;
}

void disegna_il_gruppo(int16_t numero, const char* gruppo, const Prova& p, const invio::Misura& m) {
    if (scelta.disegno == nullptr || !disegno_ok || p.decodifica.elementi().empty())
        return;
    char titolo[256];
    std::snprintf(titolo, sizeof titolo, "%03d  %s: %s, %s parole al minuto", numero,
                  diario::utf8_da_cp437(gruppo).c_str(),
                  diario::utf8_da_cp437(p.decodifica.testo()).c_str(), decimale(m.vpm).c_str());
    disegni.push_back(invio::disegna(
        p.decodifica.elementi(), m, p.decodifica.testo(),
        {titolo, attesa.tra_caratteri_u, attesa.tra_caratteri_u * parola_su_carattere}));
    // The session's groups one under the other.
    invio::Disegno tutto;
    // Each drawing goes down by the heights before it: after two of 100 and 120, the third starts
    // at 220. The width is that of the widest.
    for (const invio::Disegno& d : disegni) {
        for (invio::Rettangolo r : d.rettangoli) {
            r.y += tutto.altezza;
            tutto.rettangoli.push_back(r);
        }
        for (invio::Scritta s : d.scritte) {
            s.y += tutto.altezza;
            tutto.scritte.push_back(s);
        }
        tutto.larghezza = std::max(tutto.larghezza, d.larghezza);
        tutto.altezza += d.altezza;
    }
    std::string errore;
    if (!scrivi_disegno(tutto, scelta.disegno, errore)) {
        avvisa_impossibile("scrivere il disegno", scelta.disegno, errore);
        disegno_ok = false;
    }
}

void giudica(int16_t numero, const char* gruppo, const Prova& p) {
    const std::string& inviato = p.decodifica.testo();
    const diario::Confronto c = diario::confronta(gruppo, inviato);
    // The totals take in this group before they are printed, so "in tutto" includes it.
    ++gruppi;
    giusti += c.giusti;
    contati += c.contati();
    per_carattere.aggiungi(gruppo, c);
    // The learner's text is already on the line, so only its missing width is added before the
    // group: "ABC" sent for "ABCDE" gets two spaces, and the marks below line up with both
    // columns.
    const std::size_t larghezza = std::max(inviato.size(), std::strlen(gruppo));
    const int percento = diario::percento(giusti, contati);
    char tutto[64] = "";
    if (percento >= 0)
        std::snprintf(tutto, sizeof tutto, " (%d%%)", percento);
    stampa_adesso("%s  %s  %zu/%zu  in tutto %zu/%zu%s\n",
                  std::string(larghezza - inviato.size(), ' ').c_str(),
                  riempito(gruppo, larghezza).c_str(), c.giusti, c.contati(), giusti, contati,
                  tutto);
    if (c.errori > 0) {
        std::string segni = "    " + riempito(c.segni_copia, larghezza) + "  " + c.segni_gruppo;
        // Drops the trailing blanks; with nothing but blanks, npos + 1 is 0 and the whole string
        // goes.
        segni.erase(segni.find_last_not_of(' ') + 1);
        stampa_adesso("%s\n", segni.c_str());
    }
    const invio::Misura m = invio::misura(p.decodifica.elementi());
    if (!p.decodifica.elementi().empty()) {
        stampa_adesso("%s", misura_in_parole(m).c_str());
        somma_vpm += m.vpm;
        somma_dispersione += m.dispersione;
        ++misurati;
    }
    disegna_il_gruppo(numero, gruppo, p, m);

    // The session's opening line waits for the first group judged, so a session left before that
    // writes nothing in the log.
    if (!iniziata) {
        iniziata = true;
        diario::InizioInvio s;
        s.id = id_sessione;
        s.data = data_inizio;
        s.file = impostazioni.file;
        s.freq = impostazioni.freq;
        s.cpm = impostazioni.cpm;
        s.spaziatura = impostazioni.spaziatura;
        s.elementi = impostazioni.elementi;
        s.caratteri = impostazioni.caratteri;
        s.manipolatore = nome_modo(scelta.modo);
        s.ingresso = scelta.seriale != nullptr ? scelta.seriale : "tastiera";
        s.inizio_s = static_cast<double>(inizio_ns) / ns_al_secondo;
        nel_diario(diario::riga_inizio_invio(s));
    }
    diario::GruppoInvio g;
    g.numero = numero;
    g.mostrato = gruppo;
    g.inviato = inviato;
    // The durations run from edge to edge, tone and gap in turn: edges at 0, 60, 120 and 300 ms
    // give 60, 60 and 180. The first edge gives only the start of the group.
    if (!p.fronti.empty()) {
        g.secondi = secondi_da(p.fronti.front().t_ns);
        for (std::size_t i = 1; i < p.fronti.size(); ++i)
            g.tempi_ms.push_back(static_cast<double>(p.fronti[i].t_ns - p.fronti[i - 1].t_ns) /
                                 1e6);
    } else {
        g.secondi = secondi_da(ora_ns());
    }
    if (!p.decodifica.elementi().empty()) {
        g.vpm = m.vpm;
        // -1 stands for a figure this group gave no data for.
        g.rapporto = m.rapporto > 0 ? m.rapporto : -1;
        g.elementi_u = m.tra_elementi.quanti > 0 ? m.tra_elementi.media_u : -1;
        g.caratteri_u = m.tra_caratteri.quanti > 0 ? m.tra_caratteri.media_u : -1;
        g.dispersione = m.dispersione;
    }
    nel_diario(diario::riga_gruppo_invio(id_sessione, g));
}

}  // namespace

void invio_scegli(const SceltaInvio& s) { scelta = s; }
bool invio_attivo() { return scelta.attiva; }

bool invio_inizia(const ImpostazioniInvio& imp) {
    impostazioni = imp;
    // The ideal of the settings: a unit of 6 / CPM seconds, the gaps the other two speeds give.
    unita_ns = static_cast<uint64_t>(std::llround(6e9 / imp.cpm));
    // The unit comes from a division by the speed, which must therefore be above zero.
    attesa.unita_ns = static_cast<double>(unita_ns);
    // The gaps widen as their own speed falls below the character speed: at 100, a setting of 50
    // gives two units between elements and six between characters. Zero or less means the standard
    // one and three.
    attesa.tra_elementi_u = imp.elementi > 0 ? imp.cpm / imp.elementi : 1;
    attesa.tra_caratteri_u = imp.spaziatura > 0 ? 3 * imp.cpm / imp.spaziatura : 3;
    attesa.tra_parole_u = attesa.tra_caratteri_u * parola_su_carattere;
    // At 100 characters a minute the unit is 60 ms and twice the word gap 840 ms, so two seconds
    // hold; at 20 the unit is 300 ms and the silence becomes 4.2 seconds.
    silenzio_ns = std::max(silenzio_minimo_ns,
                           static_cast<uint64_t>(2 * attesa.tra_parole_u * attesa.unita_ns));

    const bool paletta = scelta.modo != invio::Modo::verticale;
    if (scelta.seriale != nullptr) {
        if (!seriale_avvia(scelta.modo))
            return false;
        stampa(paletta ? " Manda ogni gruppo con il tasto sulla porta seriale: DSR il punto, CTS "
                         "la linea;\n"
                       : " Manda ogni gruppo con il tasto sulla porta seriale;\n");
    } else {
        // The length of a mark is the time from press to release, so a terminal that reports only
        // presses cannot serve.
        if (!tastiera_estesa_accendi(attesa_risposta_ms)) {
            avvisa("Questo terminale non dice quando un tasto viene rilasciato, e senza saperlo la "
                   "tastiera non pu\x95 fare da tasto telegrafico: serve un terminale con il "
                   "protocollo progressivo della tastiera (kitty, foot, WezTerm, Ghostty, "
                   "Alacritty...), oppure un tasto su una porta seriale "
                   "(--seriale=DISPOSITIVO).\n");
            return false;
        }
        stampa(paletta ? " Manda ogni gruppo con i tasti '.' (o Ctrl a sinistra) per il punto e "
                         "'-' (o Ctrl a destra) per la linea;\n"
                       : " Manda ogni gruppo con la barra spaziatrice;\n");
    }
    stampa(" Invio lo chiude (o un silenzio), Backspace lo ricomincia, n termina.\n");

    const int64_t ora = ora_del_giorno();
    id_sessione = diario::nuovo_id(ora);
    const auto t = static_cast<time_t>(ora);
    tm locale{};
    char data[40] = "";
    // If the conversion fails, the date stays empty and the session goes on.
    if (localtime_r(&t, &locale) != nullptr)
        std::strftime(data, sizeof data, "%Y-%m-%dT%H:%M:%S%z", &locale);
    data_inizio = data;
    // Taken last, so that the wait for the terminal's answer does not count in the session's
    // seconds.
    inizio_ns = ora_ns();
    return true;
}

bool invio_del_gruppo(int16_t numero, const char* gruppo) {
    for (;;) {
        stampa_adesso("    ");
        Prova p;
        // Opened and closed around each try, including one that is restarted or ends the session.
        ingresso().apri_gruppo();
        prova_il_gruppo(p);
        ingresso().chiudi_gruppo();
        if (p.fine == Fine::da_capo) {
            stampa_adesso("\n");
            continue;
        }
        // A group cut short by the end of the session is neither scored nor logged.
        if (p.fine == Fine::sessione) {
            stampa_adesso("\n");
            return false;
        }
        giudica(numero, gruppo, p);
        return true;
    }
}

bool invio_fine() {
    // With no group judged there is no score to print and no opening line in the log to close.
    if (!scelta.attiva || gruppi == 0)
        return diario_ok && disegno_ok;
    const int p = diario::percento(giusti, contati);
    stampa("Invio: %zu %s, %zu caratteri giusti su %zu", gruppi, gruppi == 1 ? "gruppo" : "gruppi",
           giusti, contati);
    if (p >= 0)
        stampa(" (%d%%)", p);
    // A plain average over groups: a short group weighs as much as a long one.
    if (misurati > 0)
        stampa("; %s parole al minuto, scarto %ld%%",
               decimale(somma_vpm / static_cast<double>(misurati)).c_str(),
               std::lround(somma_dispersione / static_cast<double>(misurati) * 100));
    stampa(".\n");
    const std::vector<unsigned char> mancati = per_carattere.da_ripassare();
    if (!mancati.empty()) {
        stampa("Da ripassare:");
        for (std::size_t i = 0; i < mancati.size(); ++i) {
            const unsigned char k = mancati[i];
            stampa("%s %c %zu/%zu", i == 0 ? "" : ",", k, per_carattere.giusti[k],
                   per_carattere.inviati[k]);
        }
        stampa(".\n");
    }
    // Written before the result is formed, so that a failure on this last line counts too.
    nel_diario(diario::riga_fine(id_sessione, secondi_da(ora_ns())));
    return diario_ok && disegno_ok;
}

}  // namespace piattaforma
