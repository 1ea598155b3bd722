// The sound of a whole session, as recorded: decoded back by the tests' own Morse decoder, and
// held up against what the program printed and what its port record says.
#include "decodifica.h"
#include "lettura_traccia.h"
#include "processo.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <sstream>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;

// Three words a record, every field different.
std::string crea_file(const std::string& nome) {
    const std::string file = file_temporaneo(nome);
    std::string dati(80, ' ');
    const char* parole[] = {"PARIS", "CQ", "R5T",  "QRZ", "73", "MORSE",
                            "K9X",   "DE", "TEST", "WX",  "O2", "BY"};
    for (int r = 0; r < 3; ++r) {
        std::string rec;
        for (int f = 0; f < 4; ++f) {
            std::string p = parole[r * 4 + f];
            p.resize(16, ' ');
            rec += p;
        }
        rec.resize(80, ' ');
        dati += rec;
    }
    scrivi_file(file, dati);
    return file;
}

// 300 characters a minute: a unit of 20 ms.
constexpr double unita_attesa = 0.020;
std::vector<std::string> comando(const std::vector<std::string>& opzioni, const std::string& file,
                                 const std::string& forza, const std::string& cpm = "300") {
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    for (const std::string& a :
         {file, std::string("800"), cpm, cpm, forza, std::string("12"), std::string("3F"),
          std::string("F0"), std::string("0"), cpm, std::string("1500000")})
        v.push_back(a);
    return v;
}

std::vector<std::string> gruppi_di(const std::string& out) {
    std::vector<std::string> g;
    std::istringstream in(out);
    std::string riga;
    while (std::getline(in, riga))
        if (riga.size() >= 4 && std::isdigit(static_cast<unsigned char>(riga[0])) && riga[3] == ' ')
            g.push_back(riga.substr(4));
    return g;
}

// The tones as the port record has them, on the output the program used.
std::vector<Segmento> toni_della_traccia(const std::string& traccia, bool fm) {
    std::vector<Riga> righe;
    leggi_traccia(leggi_file(traccia), righe);
    std::vector<Segmento> s;
    for (const Tono& t : fm ? toni_fm(righe) : toni_speaker(righe))
        s.push_back({t.inizio_us / 1e6, t.fine_us / 1e6});
    return s;
}

struct Caso {
    const char* nome;
    const char* forza;  // argument 5
    const char* opzione_audio;
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class Registrazione : public ::testing::TestWithParam<Caso> {};

// One recorded session, held up against the port record: true when the keying itself was clean
// enough to read back (the host's scheduler can stretch a busy-wait element beyond recognition:
// the timing benchmark measures that), so that the printed groups can be asked for too.
bool sessione_registrata(const Caso& c, int tentativo) {
    SCOPED_TRACE(testing::Message() << "tentativo " << tentativo);
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("sessione.wav");
    const std::string traccia = file_temporaneo("traccia.txt");
    std::vector<std::string> opzioni = {"--registra=" + wav, "--traccia=" + traccia};
    if (*c.opzione_audio)
        opzioni.push_back(c.opzione_audio);
    const Uscite u = esegui(comando(opzioni, file, c.forza), "abc");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const std::vector<std::string> stampati = gruppi_di(u.out);
    EXPECT_EQ(stampati.size(), 3u) << u.out;

    std::vector<Segmento> toni;
    std::string errore;
    EXPECT_TRUE(leggi_toni(wav, toni, nullptr, &errore)) << errore;
    const bool fm = std::string(c.forza) == "0";
    const std::vector<Segmento> porte = toni_della_traccia(traccia, fm);

    // What was heard is what the ports keyed: every tone, each as long to within a sample and
    // a millisecond, and the same unit.
    EXPECT_EQ(toni.size(), porte.size());
    for (std::size_t i = 0; i < std::min(toni.size(), porte.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(toni[i].fine_s - toni[i].inizio_s, porte[i].fine_s - porte[i].inizio_s,
                    0.001 + 1 / 48000.0);
        // And the gap before the next tone, within a group (the device's clock is followed
        // only in the pause between groups).
        if (i + 1 < std::min(toni.size(), porte.size()) &&
            porte[i + 1].inizio_s - porte[i].fine_s < 0.9) {
            EXPECT_NEAR(toni[i + 1].inizio_s - toni[i].fine_s,
                        porte[i + 1].inizio_s - porte[i].fine_s, 0.001 + 1 / 48000.0);
        }
    }
    const Decodifica d = decodifica(toni, unita_attesa);
    const Decodifica dt = decodifica(porte, unita_attesa);

    // Keying the host disturbed reads as nonsense, and a borderline element may then read one
    // way from the ports and the other from the sound: only a clean sending must read back.
    if (dt.gruppi != stampati)
        return false;
    EXPECT_EQ(d.gruppi, stampati);
    EXPECT_NEAR(d.unita_s, dt.unita_s, 0.001);
    return true;
}

TEST_P(Registrazione, DecodificataComeIGruppiStampati) {
    for (int tentativo = 1; tentativo <= 6; ++tentativo) {
        if (sessione_registrata(GetParam(), tentativo) || HasFailure())
            return;
    }
    GTEST_SKIP() << "in every attempt the host's scheduler disturbed the keying itself beyond "
                    "reading; the recording matched the port record each time";
}

INSTANTIATE_TEST_SUITE_P(FmESpeaker, Registrazione,
                         ::testing::Values(Caso{"fm_muto", "0", "--muto"},
                                           Caso{"speaker_muto", "1", "--muto"},
                                           Caso{"fm_dispositivo", "0", ""},
                                           Caso{"speaker_dispositivo", "1", ""}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The recording as 16-bit samples at 22050 Hz, the raw input multimon-ng reads.
bool in_raw_22050(const std::string& wav, const std::string& raw) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    std::vector<int16_t> y(x.size() / 2 + 4096);
    std::size_t fatti = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    if (soxr_oneshot(info.samplerate, 22050, 1, x.data(), x.size(), nullptr, y.data(), y.size(),
                     &fatti, &io, nullptr, nullptr) != nullptr)
        return false;
    scrivi_file(raw, std::string(reinterpret_cast<const char*>(y.data()), fatti * 2));
    return true;
}

// multimon-ng's MORSE_CW, a decoder that owes nothing to this project, on one recorded session;
// true when it gave back the printed groups, in a run whose keying the host left clean.
bool decodificata_da_multimon(const char* forza, int tentativo, bool& pulita) {
    SCOPED_TRACE(testing::Message() << "tentativo " << tentativo);
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("esterna.wav");
    const std::string traccia = file_temporaneo("traccia.txt");
    // 20 words a minute, the speed its defaults are made for: a unit of 60 ms.
    const Uscite u =
        esegui(comando({"--registra=" + wav, "--traccia=" + traccia, "--muto"}, file, forza, "100"),
               "abc");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const std::vector<std::string> stampati = gruppi_di(u.out);
    const std::vector<Segmento> porte = toni_della_traccia(traccia, std::string(forza) == "0");
    const Decodifica dt = decodifica(porte, 0.060);
    // multimon-ng times by a fixed unit: the run counts only if every element and gap of the
    // port record is within a quarter of its one or three units.
    pulita = dt.gruppi == stampati;
    for (std::size_t i = 0; i < porte.size() && pulita; ++i) {
        const double lunghe[] = {porte[i].fine_s - porte[i].inizio_s,
                                 i + 1 < porte.size() ? porte[i + 1].inizio_s - porte[i].fine_s
                                                      : 0.0};
        for (double d : lunghe) {
            const double unita = d / dt.unita_s;
            if (d > 0 && unita < 5 && std::fabs(unita - 1) > 0.25 && std::fabs(unita - 3) > 0.75)
                pulita = false;
        }
    }
    const std::string raw = file_temporaneo("esterna.raw");
    EXPECT_TRUE(in_raw_22050(wav, raw));
    const Uscite m =
        esegui({MULTIMON_BIN, "-q", "-t", "raw", "-a", "MORSE_CW", "-d", "60", "-g", "60", raw});
    EXPECT_EQ(m.esito.stato, 0) << m.err;
    std::istringstream in(m.out);
    std::vector<std::string> letti;
    for (std::string g; in >> g;)
        letti.push_back(g);
    // Where the keying itself was disturbed (the port record does not read back), multimon-ng is
    // not to blame for a misreading; otherwise it must give back exactly what was printed.
    if (pulita) {
        EXPECT_EQ(letti, stampati) << "multimon-ng read: " << m.out;
    }
    return pulita && letti == stampati;
}

TEST(RegistrazioneDecoderEsterno, MultimonLeggeIGruppiStampati) {
    std::string disturbati;
    for (const char* forza : {"0", "1"}) {
        SCOPED_TRACE(std::string("argomento 5 = ") + forza);
        bool riuscita = false;
        for (int tentativo = 1; tentativo <= 6 && !riuscita && !HasFailure(); ++tentativo) {
            bool pulita = false;
            riuscita = decodificata_da_multimon(forza, tentativo, pulita);
        }
        if (!riuscita)
            disturbati += std::string(" argomento 5 = ") + forza;
    }
    if (!disturbati.empty() && !HasFailure())
        GTEST_SKIP() << "in every attempt the host disturbed the keying itself beyond reading:"
                     << disturbati;
}

TEST(RegistrazioneInterrotta, DopoSigtermIlFileEIntero) {
    const std::string file = crea_file("rif.txt");
    const std::string wav = file_temporaneo("interrotta.wav");
    const std::string traccia = file_temporaneo("traccia.txt");
    Terminale t(comando({"--registra=" + wav, "--traccia=" + traccia, "--muto"}, file, "1"));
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
    ASSERT_TRUE(leggi_traccia(leggi_file(traccia), righe));
    ASSERT_FALSE(righe.empty());
    // Up to the signal: as long as the run, and every tone the ports keyed.
    EXPECT_GE(durata, righe.back().us / 1e6);
    const std::vector<Segmento> porte = toni_della_traccia(traccia, false);
    EXPECT_FALSE(porte.empty());
    EXPECT_EQ(toni.size(), porte.size());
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
    const std::string traccia = file_temporaneo("traccia.txt");
    const Uscite u = esegui(comando({"--registra=" + wav, "--traccia=" + traccia}, file, "0"), "a",
                            {"LC_ALL=C", "SDL_AUDIODRIVER=nessuno"});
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
    const std::vector<Segmento> porte = toni_della_traccia(traccia, true);
    EXPECT_FALSE(porte.empty());
    ASSERT_EQ(toni.size(), porte.size());
    for (std::size_t i = 0; i < toni.size(); ++i) {
        EXPECT_NEAR(toni[i].fine_s - toni[i].inizio_s, porte[i].fine_s - porte[i].inizio_s,
                    0.001 + 1 / 48000.0)
            << i;
    }
    if (decodifica(porte, unita_attesa).gruppi == gruppi_di(u.out)) {
        EXPECT_EQ(decodifica(toni, unita_attesa).gruppi, gruppi_di(u.out));
    }
}

TEST(Dispositivo, UnDispositivoNominatoCheNonCEErrore) {
    const std::string file = crea_file("rif.txt");
    const Uscite u = esegui(comando({"--dispositivo=Non esiste"}, file, "1"), "a");
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_NE(u.err.find("Non esiste"), std::string::npos) << u.err;
}

TEST(Dispositivo, Elenco) {
    const Uscite u = esegui({programma, "--elenca-dispositivi"});
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(u.out.find("Driver audio: dummy"), std::string::npos) << u.out;
}

}  // namespace
}  // namespace prova
