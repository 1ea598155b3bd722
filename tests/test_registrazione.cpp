// The sound of a whole session, as recorded: decoded back by the tests' own Morse decoder, and
// held up against what the program printed and what its port record says.
#include "VARI_LIB.h"
#include "al_campione.h"
#include "corsa.h"
#include "decodifica.h"
#include "file_riferimento.h"
#include "multimon.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <sstream>
#include <unistd.h>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;

// Three words a record, every field different.
std::string crea_file(const std::string& nome) {
    const std::string file = file_temporaneo(nome);
    scrivi_file(file, dati_riferimento("", {record_di_voci({"PARIS", "CQ", "R5T", "QRZ"}),
                                            record_di_voci({"73", "MORSE", "K9X", "DE"}),
                                            record_di_voci({"TEST", "WX", "O2", "BY"})}));
    return file;
}

constexpr double rate = 48000;
// The emulated processor's speed when no option sets another.
constexpr double al_secondo = 15e6;
const std::string ora_fissa = "--ora=2026-01-05T09:00:00";

// 300 characters a minute: a unit of 20 ms.
std::vector<std::string> comando(const std::vector<std::string>& opzioni, const std::string& file,
                                 const std::string& forza, const std::string& cpm = "300",
                                 const std::string& spaziatura = "",
                                 const std::string& conteggio = "150000") {
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    for (const std::string& a :
         {file, std::string("800"), cpm, spaziatura.empty() ? cpm : spaziatura, forza,
          std::string("12"), std::string("3F"), std::string("F0"), std::string("0"), cpm,
          conteggio})
        v.push_back(a);
    return v;
}

// A recorded session with its port record.
struct Sessione {
    Uscite u;
    std::vector<std::string> stampati;
    std::vector<Segmento> sentiti;  // the recording's tones
    std::vector<Segmento> battuti;  // the port record's
};

Sessione registra(const std::vector<std::string>& opzioni, const std::string& forza,
                  const std::string& tasti, const std::string& cpm = "300",
                  const std::string& spaziatura = "", const std::string& conteggio = "150000",
                  const std::string& wav_nome = "sessione.wav") {
    Sessione s;
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo(wav_nome);
    std::vector<std::string> o = {"--registra=" + wav};
    o.insert(o.end(), opzioni.begin(), opzioni.end());
    const Tracciata t =
        esegui_tracciato(comando(o, file, forza, cpm, spaziatura, conteggio), tasti);
    s.u = t.u;
    s.stampati = gruppi_di(s.u.out);
    std::string errore;
    EXPECT_TRUE(leggi_toni(wav, s.sentiti, nullptr, &errore)) << errore;
    EXPECT_TRUE(t.letta);
    s.battuti = toni_della_traccia(t.righe, forza == "0");
    return s;
}

// Every tone of the recording against the port record's, to the sample (al_campione.h).
void ogni_tono_al_campione(const Sessione& s, bool fm) {
    toni_al_campione(s.sentiti, s.battuti, fm);
}

struct Caso {
    const char* nome;
    const char* forza;  // argument 5
    const char* opzione_audio;
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class Registrazione : public ::testing::TestWithParam<Caso> {};

// What was heard is what the ports keyed, to the sample, and reads back as what was printed;
// with the audio device (SDL's dummy one, which takes its samples in real time) the machine is
// paced by it, without it the run goes as fast as the host allows.
TEST_P(Registrazione, OgniTonoAlCampioneEDecodificataComeIGruppiStampati) {
    const Caso& c = GetParam();
    std::vector<std::string> opzioni;
    if (*c.opzione_audio)
        opzioni.push_back(c.opzione_audio);
    const Sessione s = registra(opzioni, c.forza, "abc");
    EXPECT_EQ(s.u.esito.stato, 0) << s.u.err;
    ASSERT_EQ(s.stampati.size(), 3u) << s.u.out;
    ogni_tono_al_campione(s, std::string(c.forza) == "0");
    const Decodifica d = decodifica(s.sentiti, 0.020);
    EXPECT_EQ(d.gruppi, s.stampati);
    EXPECT_EQ(decodifica(s.battuti, 0.020).gruppi, s.stampati);
}

INSTANTIATE_TEST_SUITE_P(FmESpeaker, Registrazione,
                         ::testing::Values(Caso{"fm_muto", "0", "--muto"},
                                           Caso{"speaker_muto", "1", "--muto"},
                                           Caso{"fm_dispositivo", "0", ""},
                                           Caso{"speaker_dispositivo", "1", ""}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The unit as the calibration gives it for a count, at 15 million iterations a second: every
// dot of the port record is that many iterations and the bus cycles around them.
double unita_di(double cpm, double conteggio, double tick) {
    const long double cpm_misurati =
        static_cast<long double>(k_taratura) / static_cast<long double>(tick);
    return static_cast<double>(std::trunc(static_cast<long double>(conteggio) /
                                          (static_cast<long double>(cpm) / cpm_misurati))) /
           al_secondo;
}

// 20 words a minute with the count left to the program, while every core is kept busy twice
// over: the machine keeps its time whatever the host does.
TEST(RegistrazioneSottoCarico, VentiParoleAlMinutoAlCampione) {
    const long nuclei = sysconf(_SC_NPROCESSORS_ONLN);
    const Sfondo carico(
        {STRESS_NG_BIN, "--cpu", std::to_string(2 * nuclei), "--timeout", "300s", "--quiet"});
    usleep(300'000);
    ASSERT_TRUE(carico.vivo());
    const Sessione s = registra({}, "0", "abc", "100", "", "0");
    EXPECT_EQ(s.u.esito.stato, 0) << s.u.err;
    EXPECT_NE(s.u.err.find("scelto dal programma: 150000,"), std::string::npos) << s.u.err;
    ASSERT_EQ(s.stampati.size(), 3u) << s.u.out;
    ogni_tono_al_campione(s, true);
    EXPECT_EQ(decodifica(s.sentiti, 0.060).gruppi, s.stampati);
    // The unit: within 0.01% of 60 ms, and every dot of the record exactly it (and the bus
    // cycle that switches the note off).
    const double unita = unita_di(100, 150000, 91);
    EXPECT_NEAR(unita, 0.060, 0.060 * 1e-4);
    int punti = 0;
    for (const Segmento& t : s.battuti) {
        const double d = t.fine_s - t.inizio_s;
        if (d < 0.1) {
            ++punti;
            EXPECT_NEAR(d, unita + 1e-6, 2e-9);
        } else {
            EXPECT_NEAR(d, 3 * unita + 1e-6, 2e-9);
        }
    }
    EXPECT_GT(punti, 0);
}

// The same keys and the same time of day: a run paced by the audio device records exactly what
// a run with nobody to hear records, rendered faster than real time.
TEST(RegistrazioneSenzaAscolto, GliStessiCampioniDiUnaSessioneARitmo) {
    const Sessione muta =
        registra({ora_fissa, "--muto"}, "0", "abcn", "300", "", "150000", "muta.wav");
    const Sessione a_ritmo = registra({ora_fissa}, "0", "abcn", "300", "", "150000", "a_ritmo.wav");
    ASSERT_EQ(muta.u.esito.stato, 0) << muta.u.err;
    ASSERT_EQ(a_ritmo.u.esito.stato, 0) << a_ritmo.u.err;
    EXPECT_EQ(muta.stampati, a_ritmo.stampati);
    EXPECT_EQ(muta.stampati.size(), 3u);
    ASSERT_EQ(muta.sentiti.size(), a_ritmo.sentiti.size());
    for (std::size_t i = 0; i < muta.sentiti.size(); ++i) {
        EXPECT_EQ(muta.sentiti[i].inizio_s, a_ritmo.sentiti[i].inizio_s) << i;
        EXPECT_EQ(muta.sentiti[i].fine_s, a_ritmo.sentiti[i].fine_s) << i;
    }
}

// A beginner's wide spacing: characters at 20 words a minute, gaps of a character at 8
// characters a minute, 2.25 s after each character.
TEST(RegistrazioneSpaziatura, DueSecondiEUnQuartoDopoOgniCarattere) {
    const Sessione s = registra({"--muto"}, "0", "a", "100", "8", "0");
    ASSERT_EQ(s.u.esito.stato, 0) << s.u.err;
    ASSERT_EQ(s.stampati.size(), 1u);
    ogni_tono_al_campione(s, true);
    const double unita = unita_di(100, 150000, 91);
    const double gap =
        3 * static_cast<double>(std::trunc(100.0L / 8 * std::round(unita * al_secondo))) /
        al_secondo;
    int caratteri = 0;
    for (std::size_t i = 0; i + 1 < s.battuti.size(); ++i) {
        const double nelle_porte = s.battuti[i + 1].inizio_s - s.battuti[i].fine_s;
        if (nelle_porte < 1)
            continue;  // between the elements of one character
        ++caratteri;
        // The three delays and the bus cycle of the next key-on; in the recording the same, to
        // the sample, as every tone's start and end are.
        EXPECT_NEAR(nelle_porte, gap + 1e-6, 2e-9);
        EXPECT_NEAR(nelle_porte, 2.25, 1 / rate);
    }
    EXPECT_EQ(caratteri + 1, static_cast<int>(s.stampati[0].size()));
}

// Between the groups, once the last release has died away and the speaker's DC blocker settled
// (200 ms after the last tone: its droop over a half-cycle takes that to fall 80 dB), and until
// the resampler's look-ahead of the next one, the recording is digital silence: every sample 0.
TEST(RegistrazioneSilenzio, TraIGruppiOgniCampioneEZero) {
    for (const char* forza : {"0", "1"}) {
        SCOPED_TRACE(std::string("argomento 5 = ") + forza);
        const std::string file = crea_file("rif.txt");
        const std::string wav = file_temporaneo("silenzio.wav");
        const Uscite u = esegui(comando({"--muto", "--registra=" + wav}, file, forza), "abc");
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        std::vector<Segmento> toni;
        ASSERT_TRUE(leggi_toni(wav, toni));
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<short> x(static_cast<std::size_t>(info.frames));
        sf_readf_short(f, x.data(), info.frames);
        sf_close(f);
        int pause = 0;
        for (std::size_t i = 0; i + 1 < toni.size(); ++i) {
            if (toni[i + 1].inizio_s - toni[i].fine_s < 0.9)
                continue;  // within a group
            ++pause;
            const auto da = static_cast<std::size_t>((toni[i].fine_s + 0.200) * rate);
            const auto a = static_cast<std::size_t>((toni[i + 1].inizio_s - 0.015) * rate);
            const auto rumore =
                std::count_if(x.begin() + static_cast<long>(da), x.begin() + static_cast<long>(a),
                              [](short v) { return v != 0; });
            EXPECT_EQ(rumore, 0) << "pausa dopo il tono " << i;
        }
        EXPECT_EQ(pause, 2);
        // And before the first group, all through the calibration.
        const auto prima = static_cast<std::size_t>((toni[0].inizio_s - 0.015) * rate);
        EXPECT_TRUE(std::all_of(x.begin(), x.begin() + static_cast<long>(prima),
                                [](short v) { return v == 0; }));
    }
}

// A lesson with nobody to hear it: twenty groups from a pipe into a FLAC file, rendered faster
// than real time, read back as printed.
TEST(RegistrazioneSenzaAscolto, UnaLezioneInFlac) {
    const std::string file = crea_file("rif.txt");
    const std::string flac = file_temporaneo("lezione.flac");
    const Uscite u = esegui(comando({"--muto", "--registra=" + flac}, file, "0", "100", "", "0"),
                            std::string(20, 'a') + "n");
    ASSERT_EQ(u.esito.stato, 0) << u.err;
    const std::vector<std::string> stampati = gruppi_di(u.out);
    ASSERT_EQ(stampati.size(), 20u);
    std::vector<Segmento> toni;
    std::string errore;
    ASSERT_TRUE(leggi_toni(flac, toni, nullptr, &errore)) << errore;
    EXPECT_EQ(decodifica(toni, 0.060).gruppi, stampati);
}

// multimon-ng's MORSE_CW, a decoder that owes nothing to this project, reads the recordings
// back as the printed groups, on the FM chip and on the speaker, at 20 words a minute (the speed
// its defaults are made for: a unit of 60 ms).
TEST(RegistrazioneDecoderEsterno, MultimonLeggeIGruppiStampati) {
    for (const char* forza : {"0", "1"}) {
        SCOPED_TRACE(std::string("argomento 5 = ") + forza);
        const std::string file = crea_file("rif.txt");
        const std::string wav = file_temporaneo("esterna.wav");
        const Uscite u =
            esegui(comando({"--registra=" + wav, "--muto"}, file, forza, "100"), "abc");
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        const std::vector<std::string> stampati = gruppi_di(u.out);
        ASSERT_EQ(stampati.size(), 3u);
        const std::string raw = file_temporaneo("esterna.raw");
        ASSERT_TRUE(in_raw_22050(wav, raw));
        const Uscite m = esegui(
            {MULTIMON_BIN, "-q", "-t", "raw", "-a", "MORSE_CW", "-d", "60", "-g", "60", raw});
        EXPECT_EQ(m.esito.stato, 0) << m.err;
        std::istringstream in(m.out);
        std::vector<std::string> letti;
        for (std::string g; in >> g;)
            letti.push_back(g);
        EXPECT_EQ(letti, stampati) << "multimon-ng read: " << m.out;
    }
}

TEST(RegistrazioneInterrotta, DopoSigtermIlFileEIntero) {
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("interrotta.wav");
    const TracciaPorte traccia;
    Terminale t(comando({"--registra=" + wav, traccia.opzione(), "--muto"}, file, "1"));
    ASSERT_TRUE(t.attendi("n  per terminare."));
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 "));
    usleep(1'300'000);  // the second's pause, then some of the group
    t.segnala(SIGTERM);
    const Esito e = t.attendi_fine();
    EXPECT_EQ(e.segnale, SIGTERM);

    std::vector<Segmento> toni;
    double durata = 0;
    std::string errore;
    ASSERT_TRUE(leggi_toni(wav, toni, &durata, &errore)) << errore;
    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    ASSERT_FALSE(righe.empty());
    // Up to the signal: as long as the run, and every tone the ports keyed. A signal that comes
    // right after a key-on, before the machine has counted any of the element's delay, leaves
    // a tone of a bus cycle or two in the record, which nobody and no finder hears.
    EXPECT_GE(durata, righe.back().us / 1e6);
    std::vector<Segmento> porte = toni_della_traccia(righe, false);
    if (!porte.empty() && porte.back().fine_s - porte.back().inizio_s < 1e-3)
        porte.pop_back();
    EXPECT_FALSE(porte.empty());
    EXPECT_EQ(toni.size(), porte.size());
}

// A signal in the middle of a dash: the exit switches the tone off, and the record shows that
// access where the recording shows the tone end, on either output.
TEST(RegistrazioneInterrotta, IlTonoTroncatoFinisceAncheNellaTraccia) {
    const std::string file = file_temporaneo("linee.txt");
    std::string dati;
    for (int k = 0; k < 5 * 4; ++k)
        dati += "T" + std::string(15, ' ');  // one dash a group, 1.8 s at 10 a minute
    scrivi_file(file, dati);
    for (const char* forza : {"0", "1"}) {
        SCOPED_TRACE(std::string("argomento 5 = ") + forza);
        const std::string wav = file_temporaneo("troncata.wav");
        const TracciaPorte traccia;
        Terminale t(comando({"--registra=" + wav, traccia.opzione(), "--muto"}, file, forza, "10"));
        ASSERT_TRUE(t.attendi("n  per terminare."));
        t.scrivi("a");
        ASSERT_TRUE(t.attendi("001 T"));
        usleep(1'600'000);  // the second's pause, then 0.6 s of the dash
        t.segnala(SIGTERM);
        EXPECT_EQ(t.attendi_fine().segnale, SIGTERM);

        std::vector<Riga> righe;
        ASSERT_TRUE(traccia.leggi(righe));
        ASSERT_FALSE(righe.empty());
        const std::vector<Segmento> porte = toni_della_traccia(righe, std::string(forza) == "0");
        ASSERT_EQ(porte.size(), 1u);
        EXPECT_GT(porte[0].fine_s, porte[0].inizio_s) << "the record ends with the tone on";
        EXPECT_LT(porte[0].fine_s - porte[0].inizio_s, 1.8) << "not cut by the signal";
        EXPECT_TRUE(righe.back().scrittura);
        std::vector<Segmento> toni;
        ASSERT_TRUE(leggi_toni(wav, toni));
        ASSERT_EQ(toni.size(), 1u);
        EXPECT_NEAR(toni[0].inizio_s, porte[0].inizio_s, 2 / rate);
        EXPECT_NEAR(toni[0].fine_s, porte[0].fine_s, 0.001);
    }
}

TEST(RegistrazioneErrori, FileCheNonSiPuoCreare) {
    const std::string file = crea_file("rif.txt");
    for (const std::string& nome :
         {file_temporaneo("x") + "/non/esiste.wav", file_temporaneo("x.xyz"),
          file_temporaneo("senza_estensione")}) {
        SCOPED_TRACE(nome);
        const Uscite u = esegui(comando({"--registra=" + nome}, file, "1"), "a");
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_EQ(u.out, "");
        EXPECT_NE(u.err.find("Impossibile creare la registrazione"), std::string::npos) << u.err;
    }
}

TEST(RegistrazioneErrori, DiscoPienoSegnalato) {
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("pieno.wav");
    limite_file = 64 * 1024;  // less than a second of sound
    const Uscite u = esegui(comando({"--registra=" + wav, "--muto"}, file, "1"), "ab");
    limite_file = 0;
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(gruppi_di(u.out).size(), 2u) << "the practice itself goes on";
    EXPECT_NE(u.err.find("Errore di scrittura della registrazione"), std::string::npos) << u.err;
}

TEST(Dispositivo, SenzaAudioUnAvvisoELaSessioneContinua) {
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("senza.flac");
    const Tracciata c = esegui_tracciato(comando({"--registra=" + wav}, file, "0"), "a",
                                         {"LC_ALL=C", "SDL_AUDIODRIVER=nessuno"});
    const Uscite& u = c.u;
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    std::size_t avvisi = 0;
    for (std::size_t p = u.err.find("Nessun dispositivo audio"); p != std::string::npos;
         p = u.err.find("Nessun dispositivo audio", p + 1))
        ++avvisi;
    EXPECT_EQ(avvisi, 1u) << u.err;
    EXPECT_EQ(u.err.find("ALSA lib"), std::string::npos)
        << "the audio library's own chatter: " << u.err;
    EXPECT_EQ(gruppi_di(u.out).size(), 1u);
    // The recording is whole: every tone of the port record is in it.
    std::vector<Segmento> toni;
    ASSERT_TRUE(leggi_toni(wav, toni));
    ASSERT_TRUE(c.letta);
    const std::vector<Segmento> porte = toni_della_traccia(c.righe, true);
    EXPECT_FALSE(porte.empty());
    ASSERT_EQ(toni.size(), porte.size());
    for (std::size_t i = 0; i < toni.size(); ++i) {
        EXPECT_NEAR(toni[i].fine_s - toni[i].inizio_s, porte[i].fine_s - porte[i].inizio_s,
                    0.001 + 1 / 48000.0)
            << i;
    }
    EXPECT_EQ(decodifica(toni, 0.020).gruppi, gruppi_di(u.out));
}

TEST(Dispositivo, UnDispositivoNominatoCheNonCEErrore) {
    const std::string file = crea_file("rif.txt");
    const Uscite u = esegui(comando({"--dispositivo=Non esiste"}, file, "1"), "a");
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_NE(u.err.find("Non esiste"), std::string::npos) << u.err;
}

TEST(Dispositivo, LElencoDiceQuelloCheUnaCorsaTrova) {
    // A run without --dispositivo plays on the default device, or goes silent when it does not
    // open: the list says the same as the run. ALSA with a configuration of nothing at all lists
    // no device and opens none, sound card or not.
    const std::string vuota = file_temporaneo("alsa.conf");
    scrivi_file(vuota, "");
    struct Driver {
        const char* driver;
        std::vector<std::string> ambiente;
        bool suono;
    };
    const Driver casi[] = {
        {"dummy", ambiente_di_prova, true},
        {"alsa", {"LC_ALL=C", "SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + vuota}, false},
    };
    const std::string file = crea_file("rif.txt");
    for (const Driver& c : casi) {
        SCOPED_TRACE(c.driver);
        const Uscite elenco = esegui({programma, "--elenca-dispositivi"}, "", c.ambiente);
        EXPECT_NE(elenco.out.find(std::string("Driver audio: ") + c.driver), std::string::npos)
            << elenco.out;
        const Uscite corsa = esegui(comando({}, file, "1"), "n", c.ambiente);
        EXPECT_EQ(corsa.esito.stato, 0) << corsa.err;
        const bool muta = corsa.err.find("Nessun dispositivo audio") != std::string::npos;
        EXPECT_EQ(muta, !c.suono) << corsa.err;
        // The list promises the default device, and what a key costs on it, only where it opens.
        const bool promesso = elenco.out.find("predefinito") != std::string::npos ||
                              elenco.out.find("Dal tasto al suono") != std::string::npos;
        EXPECT_EQ(promesso, !muta) << elenco.out << elenco.err;
        EXPECT_EQ(elenco.err.find("Nessun dispositivo audio") != std::string::npos, muta)
            << elenco.err;
        EXPECT_EQ(elenco.esito.stato, muta ? 1 : 0);
    }
}

}  // namespace
}  // namespace prova
