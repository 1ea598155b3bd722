#include "esercizio/copia.h"
#include "esercizio/invio.h"
#include "opzioni.h"
#include "pratica.h"
#include "sessione/sessione.h"
#include "tabella_estesa.h"
#include "terminale/flussi.h"
#include "terminale/testo.h"

#include <exception>
#include <vector>

namespace {

int esegui(int argc, char** argv) {
    if (!piattaforma::apri_flussi_standard())
        return 1;
    piattaforma::testo_prepara();
    piattaforma::Opzioni opzioni;
    const int prese = piattaforma::separa_opzioni(argc, argv, opzioni);
    if (prese < 0)
        return 1;

    // The program sees its own path and what follows the options, exactly as given.
    std::vector<char*> argomenti{argv[0]};
    for (int i = 1 + prese; i < argc; ++i)
        argomenti.push_back(argv[i]);
    argomenti.push_back(nullptr);
    const int n = static_cast<int>(argomenti.size()) - 1;
    const bool esercizio = n == 12 && !opzioni.aiuto && !opzioni.versione && !opzioni.elenca;
    if (!piattaforma::sessione_privilegi(opzioni, esercizio))
        return 1;

    if (opzioni.aiuto) {
        stampa_aiuto_impostazioni();
        piattaforma::stampa_aiuto_opzioni();
        return piattaforma::testo_chiudi() ? 0 : 1;
    }
    if (opzioni.versione) {
        piattaforma::stampa("tasto %s\n", TASTO_VERSIONE);
        return piattaforma::testo_chiudi() ? 0 : 1;
    }
    if (opzioni.elenca) {
        const bool ok = piattaforma::sessione_elenca_dispositivi();
        return piattaforma::testo_chiudi() && ok ? 0 : 1;
    }

    // The whole command line is judged before any file is created: one that is refused leaves
    // every file as it was.
    if (!argomenti_accettati(n, argomenti.data()))
        return 1;
    if (!piattaforma::sessione_apri(opzioni, n == 12, n == 12 ? argomenti[1] : nullptr))
        return 1;
    piattaforma::copia_scegli(opzioni.copia);
    // The extended table beside the design's, only when asked for.
    if (opzioni.tabella_estesa)
        carica_simboli_estesi();
    piattaforma::copia_tabella_estesa(opzioni.tabella_estesa);
    invio::Modo modo = invio::Modo::verticale;
    piattaforma::leggi_manipolatore(opzioni.manipolatore, modo);
    piattaforma::invio_scegli({opzioni.invio, modo, opzioni.seriale, opzioni.disegno});
    const int stato = avvia(n, argomenti.data());
    const bool ok = piattaforma::sessione_chiudi();
    return stato == 0 && !ok ? 1 : stato;
}

// Something the program did not expect got out of it (a thread that could not start, memory
// that ran out): the terminal, the recording and the port record are given back as on every
// other way out, then the user is told, and the status is an error's.
int inatteso(const char* cosa) {
    piattaforma::sessione_chiudi();
    try {
        piattaforma::avvisa("Errore inatteso: %s\n", piattaforma::esterno(cosa).c_str());
    } catch (...) {
        // Not even the room for the text: what it was stays unsaid.
        piattaforma::avvisa("Errore inatteso.\n");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return esegui(argc, argv);
    } catch (const std::exception& e) {
        return inatteso(e.what());
    } catch (...) {
        return inatteso("un'eccezione sconosciuta");
    }
}
