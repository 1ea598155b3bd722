// The files a run writes, the port record and the recording: what had their names stays as it was
// unless the run got as far as the practice, and they are never the reference file.
#include "corsa.h"
#include "file_riferimento.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace prova {
namespace {

namespace fs = std::filesystem;

const std::string programma = TASTO_BIN;

// Both records after record 0 hold the same text, so a run's output doesn't depend on which of the
// two is drawn. Returning the name lets a test create the file and name it in one expression.
std::string riferimento(const std::string& nome) {
    scrivi_file(nome, dati_riferimento("", {"PARIS", "PARIS"}));
    return nome;
}

// Options go before the file because the program stops looking for them at the first argument that
// isn't one. The defaults make a run that succeeds; a refused case changes only the note, the
// strength or the calibration count.
std::vector<std::string> comando(std::vector<std::string> opzioni, const std::string& file,
                                 const std::string& nota = "800", const std::string& forza = "1",
                                 const std::string& conteggio = "150000") {
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    v.push_back(file);
    // The order is the program's positional one: the file is argument 1, the note 2, the strength
    // 5, the count 11. Argument 6, the group length, is 5, so PARIS fits whole in one group.
    for (const std::string& a :
         {nota, std::string("1200"), std::string("1200"), forza, std::string("5"),
          std::string("3F"), std::string("F0"), std::string("0"), std::string("1200"), conteggio})
        v.push_back(a);
    return v;
}

// What a folder holds: each name with its content (a link as "-> where it points").
std::map<std::string, std::string> contenuto(const std::string& cartella) {
    std::map<std::string, std::string> m;
    // Links are tested first: one that points to a missing file has no content to read, and one
    // replaced by a plain file of equal content still shows as a change. The map sorts by name, so
    // two snapshots compare equal whatever order the directory lists them in.
    for (const auto& f : fs::directory_iterator(cartella))
        m[f.path().filename().string()] =
            f.is_symlink() ? "-> " + fs::read_symlink(f).string() : leggi_file(f.path().string());
    return m;
}

TEST(FileScritti, UnaCorsaRifiutataLasciaIFileDiPrimaComeErano) {
    struct Caso {
        const char* cosa;
        // The lambdas below stand outside this struct, so comando inside them is the function
        // above, not this member.
        std::function<std::vector<std::string>(const std::string& c, const std::string& rif,
                                               const std::vector<std::string>& uscite)>
            comando;
    };
    const Caso casi[] = {
        {"un riferimento che non c'\x8A",
         [](auto& c, auto&, auto& u) { return comando(u, c + "/manca.txt"); }},
        {"una nota fuori portata sul chip FM",
         [](auto&, auto& rif, auto& u) { return comando(u, rif, "5000", "0"); }},
        {"una taratura di un solo ciclo",
         [](auto&, auto& rif, auto& u) { return comando(u, rif, "800", "1", "1"); }},
        {"un dispositivo audio che non c'\x8A",
         [](auto&, auto& rif, auto& u) {
             std::vector<std::string> v = u;
             // Relies on --muto being the first element of uscite, built in the loop below.
             v.erase(v.begin());  // not --muto
             v.insert(v.begin(), "--dispositivo=inesistente");
             return comando(v, rif);
         }},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.cosa);
        // A new folder for each case, so nothing one run leaves can hide or cause a difference in
        // the next.
        const std::string c = cartella_temporanea();
        const std::string rif = riferimento(c + "/rif.txt");
        scrivi_file(c + "/traccia.txt", "la traccia di una lezione di prima\n");
        scrivi_file(c + "/lezione.wav", "la registrazione di una lezione di prima\n");
        // Taken once the reference and both old outputs exist, so the comparison after the run
        // covers the reference too.
        const auto prima = contenuto(c);
        const std::vector<std::string> uscite = {"--muto", "--traccia=" + c + "/traccia.txt",
                                                 "--registra=" + c + "/lezione.wav"};
        const Uscite u = esegui(k.comando(c, rif, uscite), "an");
        EXPECT_EQ(u.esito.stato, 1) << u.err;
        EXPECT_EQ(contenuto(c), prima) << u.err;  // nothing emptied, nothing left beside them
    }
}

TEST(FileScritti, UnaCorsaCompiutaLiSostituisceEUnLinkRestaUnLink) {
    const std::string c = cartella_temporanea();
    // A folder apart for the links' targets, so that the count at the end sees only vera.wav,
    // nuova.txt and whatever a run left there.
    const std::string altrove = cartella_temporanea();
    const std::string rif = riferimento(c + "/rif.txt");
    scrivi_file(c + "/traccia.txt", "vecchia\n");
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so finding it
    // after the run shows that the old mode was kept.
    chmod((c + "/traccia.txt").c_str(), 0640);
    scrivi_file(altrove + "/vera.wav", "vecchia\n");
    fs::create_symlink(altrove + "/vera.wav", c + "/lezione.wav");
    // A link to a file that is not there yet: the file is made where it points.
    fs::create_symlink(altrove + "/nuova.txt", c + "/seconda.txt");

    const Uscite u = esegui(
        comando({"--muto", "--traccia=" + c + "/traccia.txt", "--registra=" + c + "/lezione.wav"},
                rif),
        "an");
    ASSERT_EQ(u.esito.stato, 0) << u.err;
    // rfind from position 0 can match only at the start, so 0 means the text begins with this
    // heading.
    EXPECT_EQ(leggi_file(c + "/traccia.txt").rfind("# tempo_us", 0), 0u);
    EXPECT_EQ(fs::status(c + "/traccia.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(c + "/lezione.wav"));
    EXPECT_EQ(leggi_file(altrove + "/vera.wav").rfind("RIFF", 0), 0u);

    const Uscite v = esegui(comando({"--muto", "--traccia=" + c + "/seconda.txt"}, rif), "an");
    ASSERT_EQ(v.esito.stato, 0) << v.err;
    EXPECT_TRUE(fs::is_symlink(c + "/seconda.txt"));
    EXPECT_EQ(leggi_file(altrove + "/nuova.txt").rfind("# tempo_us", 0), 0u);
    // Nothing left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(altrove), fs::directory_iterator()), 2);
}

TEST(FileScritti, IlRiferimentoNonSiSovrascrive) {
    const std::string c = cartella_temporanea();
    const std::string rif = riferimento(c + "/rif.txt");
    // The second case reaches the reference through this link, under a name that differs from the
    // one given as argument 1.
    fs::create_symlink(c + "/rif.txt", c + "/rif.wav");
    // A link to the recording's file, which is not there yet.
    fs::create_symlink(c + "/lezione.wav", c + "/traccia.txt");
    const auto prima = contenuto(c);
    struct Caso {
        std::vector<std::string> opzioni;
        std::string atteso;
    };
    const Caso casi[] = {
        {{"--traccia=" + rif}, "--traccia nomina il file di riferimento"},
        {{"--registra=" + c + "/rif.wav"}, "--registra nomina il file di riferimento"},
        {{"--registra=" + c + "/lezione.wav", "--traccia=" + c + "/traccia.txt"},
         "--registra e --traccia nominano lo stesso file"},
    };
    for (const Caso& k : casi) {
        std::vector<std::string> opzioni = k.opzioni;
        opzioni.insert(opzioni.begin(), "--muto");
        const Uscite u = esegui(comando(opzioni, rif), "an");
        EXPECT_EQ(u.esito.stato, 1) << k.atteso;
        EXPECT_NE(u.err.find(k.atteso), std::string::npos) << u.err;
        EXPECT_EQ(u.out, "") << "refused before anything ran";
    }
    // One comparison serves all three runs, since they share the folder and none may change it;
    // the links count as well, by where they point.
    EXPECT_EQ(contenuto(c), prima);
}

}  // namespace
}  // namespace prova
