// The program on a sound server of its own: PulseAudio with a null sink, started by the test in a
// folder of its own, so that nothing depends on (or plays through) the machine's sound.
#include "corsa.h"
#include "decodifica.h"
#include "file_riferimento.h"
#include "server_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace prova {
namespace {

// The server goes away in the middle of a session and comes back: the session goes on, held to
// the wall clock meanwhile, the recording holds every tone the ports keyed, the user is told once
// that the sound has stopped and once that it is back.
TEST(ServerAudio, SparisceETornaLaSessioneContinua) {
    Server server(PULSEAUDIO_BIN);
    ASSERT_TRUE(server.pronto());
    const std::string wav = file_temporaneo("pulse.wav");
    const std::string rif = file_temporaneo("rif.txt");
    scrivi_file(rif, dati_riferimento("", {record_di_voci({"PARIS", "QRZ", "TEST", "MORSE"})}));
    // 300 characters a minute: a group of about a second and a half, with its second's pause.
    const std::vector<std::string> comando = {
        TASTO_BIN, "--registra=" + wav, rif, "800", "300", "300", "1", "12", "3F", "F0", "0", "300",
        "150000"};
    Tracciata c;
    std::thread sessione(
        [&] { c = esegui_tracciato(comando, "aaaaaaaan", server.ambiente(), 60s); });
    sleep(3);
    server.ferma();
    sleep(4);
    server.avvia();
    sessione.join();
    const Uscite& u = c.u;
    ASSERT_TRUE(u.esito.finito);
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(gruppi_di(u.out).size(), 8u) << u.out;
    EXPECT_EQ(quante_volte(u.err, "Il dispositivo audio non suona pi"), 1u) << u.err;
    EXPECT_EQ(quante_volte(u.err, "tornato"), 1u) << u.err;
    ASSERT_TRUE(c.letta);
    std::vector<Segmento> toni;
    ASSERT_TRUE(leggi_toni(wav, toni));
    EXPECT_EQ(toni.size(), toni_speaker(c.righe).size());
    EXPECT_EQ(decodifica(toni, 0.020).gruppi, gruppi_di(u.out));
}

}  // namespace
}  // namespace prova
