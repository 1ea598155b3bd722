// The extended table (--tabella-estesa) end to end: words with their punctuation, the prosigns
// and the accented letters sent and recorded, read back by the tests' decoder and by multimon-ng
// as they were written; and without the option, nothing of a run changes.
#include "corsa.h"
#include "decodifica.h"
#include "file_riferimento.h"
#include "morse_prova.h"
#include "multimon.h"
#include "processo.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <set>
#include <sstream>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;

// PERCHÉ? È ORA. as a reference file holds them (code page 437), and every other character the
// table adds.
const std::vector<std::string> voci = {
    "PERCH\x90?",       "\x8A", "ORA.", ".,?=+-()'\"@!", "{|}~", "\x85\x8A\x90\x82\x95\x97",
    "\x80\x87\xA5\xA4",
};

// A group as the screen shows it in UTF-8, back to the bytes of the reference file: the prosigns
// written <AR> are their bytes again.
std::string in_byte(std::string s) {
    for (const auto& [scritto, byte] : std::vector<std::pair<std::string, std::string>>{
             {"<AR>", "{"}, {"<BT>", "|"}, {"<KN>", "}"}, {"<SK>", "~"}})
        for (auto p = s.find(scritto); p != std::string::npos; p = s.find(scritto, p))
            s.replace(p, scritto.size(), byte);
    iconv_t cd = iconv_open("CP437", "UTF-8");
    std::string out(s.size(), '\0');
    char* in = s.data();
    char* o = out.data();
    std::size_t resto = s.size(), spazio = out.size();
    const bool ok = iconv(cd, &in, &resto, &o, &spazio) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    EXPECT_TRUE(ok) << s;
    out.resize(out.size() - spazio);
    return out;
}

std::string come_si_sente(const std::string& byte) {
    std::string s;
    for (const char c : byte)
        s.push_back(come_suona(c));
    return s;
}

class TabellaEstesa : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = file_temporaneo("rif.txt");
        scrivi_file(file_,
                    dati_riferimento(record_pieno('Z'),
                                     {record_di_voci({voci[0], voci[1], voci[2], voci[3]}),
                                      record_di_voci({voci[4], voci[5], voci[6], voci[0]})}));
    }
    std::vector<std::string> comando(const std::vector<std::string>& opzioni) const {
        std::vector<std::string> v = {programma, "--muto", "--ora=2026-05-01T08:30:00"};
        v.insert(v.end(), opzioni.begin(), opzioni.end());
        for (const char* a : {"800", "100", "100", "0", "15", "3F", "F0", "0", "100", "0"})
            v.emplace_back(a);
        v.insert(v.end() - 10, file_);
        return v;
    }
    std::string file_;
};

TEST_F(TabellaEstesa, OgniCarattereSiSenteComeEScritto) {
    const std::string wav = file_temporaneo("estesa.wav");
    const Uscite u =
        esegui(comando({"--tabella-estesa", "--registra=" + wav}), std::string(40, 'a') + "n",
               {"LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(u.esito.stato, 0) << u.err;
    std::vector<std::string> stampati;
    for (const std::string& g : gruppi_di(u.out))
        stampati.push_back(in_byte(g));
    ASSERT_EQ(stampati.size(), 40u);
    EXPECT_EQ(std::set<std::string>(stampati.begin(), stampati.end()),
              std::set<std::string>(voci.begin(), voci.end()))
        << "every item at least once, each shown as it is written";
    EXPECT_NE(u.out.find("<AR><BT><KN><SK>"), std::string::npos) << u.out;
    EXPECT_NE(u.out.find("PERCH\xc3\x89?"), std::string::npos) << u.out;

    // The tests' decoder, which knows the table apart from the program's.
    std::vector<Segmento> toni;
    std::string errore;
    ASSERT_TRUE(leggi_toni(wav, toni, nullptr, &errore)) << errore;
    const Decodifica d = decodifica(toni, 0.060, true);
    ASSERT_EQ(d.gruppi.size(), stampati.size());
    for (std::size_t i = 0; i < stampati.size(); ++i)
        EXPECT_EQ(d.gruppi[i], come_si_sente(stampati[i])) << "group " << i + 1;

    // multimon-ng for the characters it has: the letters, the punctuation (which AR BT KN sound
    // as) and SK; ò and ù it names by the Ö and Ü that share their patterns; the others it shows
    // as their elements between angle brackets, which are left out here with the characters
    // they stand for. What is left is every character it has, in the order sent.
    const std::string raw = file_temporaneo("estesa.raw");
    ASSERT_TRUE(in_raw_22050(wav, raw));
    const Uscite m =
        esegui({MULTIMON_BIN, "-q", "-t", "raw", "-a", "MORSE_CW", "-d", "60", "-g", "60", raw});
    EXPECT_EQ(m.esito.stato, 0) << m.err;
    std::string letto;
    for (std::size_t i = 0; i < m.out.size(); ++i) {
        if (m.out.compare(i, 4, "<SK>") == 0) {
            letto.push_back('~');
            i += 3;
        } else if (m.out[i] == '<') {
            i = m.out.find('>', i);
            ASSERT_NE(i, std::string::npos) << m.out;
        } else if (m.out[i] != ' ' && m.out[i] != '\n') {
            letto.push_back(m.out[i]);
        }
    }
    const std::string noti = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?=+-()'\"@!{|}~";
    std::string atteso;
    for (const std::string& g : stampati) {
        for (const char c : g) {
            if (noti.find(c) != std::string::npos)
                atteso.push_back(come_suona(c));
            else if (c == '\x95')
                atteso += "\xc3\x96";  // Ö
            else if (c == '\x97')
                atteso += "\xc3\x9c";  // Ü
        }
    }
    EXPECT_EQ(letto, atteso) << m.out;
    EXPECT_GT(atteso.size(), 100u) << "few characters multimon-ng could read";
}

// Without the option the run is the design's: the same keys with and without --tabella-estesa
// and --pausa=1 on a file of the design's characters give the same port record and screen, and
// the characters the table would add keep the design's silence.
TEST_F(TabellaEstesa, SenzaOpzioneNienteCambia) {
    const std::string kmrs = file_temporaneo("kmrs.txt");
    scrivi_file(kmrs, dati_riferimento(record_pieno('Z'),
                                       {record_di_voci({"KMRS", "PARIS", "73", "CQ/P"})}));
    std::string primo;
    for (const std::vector<std::string>& opzioni :
         std::vector<std::vector<std::string>>{{}, {"--tabella-estesa"}, {"--pausa=1"}}) {
        SCOPED_TRACE(testing::PrintToString(opzioni));
        std::vector<std::string> v = comando(opzioni);
        v[v.size() - 11] = kmrs;
        const Tracciata t = esegui_tracciato(v, "aaaaran");
        ASSERT_EQ(t.u.esito.stato, 0) << t.u.err;
        ASSERT_TRUE(t.letta);
        if (primo.empty())
            primo = t.u.out + t.testo;
        EXPECT_EQ(t.u.out + t.testo, primo);
    }
    // A group of the table's characters without it: the design's patterns for the letters,
    // nothing for the rest (shown as they are, a C1 byte as '?').
    const Tracciata t = esegui_tracciato(comando({}), "aaaan");
    ASSERT_TRUE(t.letta);
    std::string atteso;
    for (const std::string& g : gruppi_di(t.u.out))
        for (const char c : g)
            if (const auto p = morse.find(c); p != morse.end() && c != '?')
                atteso += p->second;
    EXPECT_EQ(toni_fm(t.righe).size(), atteso.size()) << t.u.out;
}

}  // namespace
}  // namespace prova
