// The user's audio device, through SDL2 (PipeWire, PulseAudio or ALSA beneath it).
//
// SDL's audio thread takes the samples from a bounded lock-free ring that the render thread
// fills; what the device has taken is its clock (counted by ContoDelDispositivo). On the emulated
// processor the machine follows that clock (Orologio): the device plays the machine's time line,
// sample for sample, from the first key read on, and the machine is held a bounded lead ahead of
// what it plays, so the queue stays within that lead, or within the ring when a pause has put the
// machine further ahead at once. Before the first key (the silent start-up, run faster than real
// time) the device plays silence of its own and is given nothing.
//
// While nothing sounds and the program waits for a key, the render thread closes the stream (a
// rest: the sound server then has nothing to do) and opens it again after the key, in the
// second's pause before the next group; the clock goes on on the wall clock meanwhile, and the
// device's first call puts it back on the time line.
//
// On the host's own processor the sound follows the host's clock instead, and the device's
// crystal drifts from it: in a long silence the device's stream alone gains or loses a few silent
// samples, so that its queue stays where it should; the recording is never touched.
#pragma once

#include "macchina/orologio.h"
#include "macchina/passo.h"
#include "registri/uscita.h"
#include "suono/conto_dispositivo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace piattaforma {

class DispositivoAudio : public Uscita, public Orologio {
  public:
    // Opens the device (nullptr: the default one) at rate_hz, mono. segue_la_macchina: the
    // emulated processor follows it; otherwise it follows the host's clock. aperto() says
    // whether that worked, errore() why not. pronto: sending practice's small buffer, and its
    // margin after a key (passo::campioni_buffer_invio, passo::margine_invio_ns).
    DispositivoAudio(const char* nome, int rate_hz, bool segue_la_macchina, bool pronto = false);
    ~DispositivoAudio() override;
    DispositivoAudio(const DispositivoAudio&) = delete;
    DispositivoAudio& operator=(const DispositivoAudio&) = delete;

    bool aperto() const { return id_ != 0; }
    const std::string& errore() const { return errore_; }

    // Uscita, on the render thread: of the n samples from pos on, what the device can take now
    // (those it will not play, being past them, count as taken).
    std::size_t quanti(uint64_t pos, std::size_t n) override;
    void scrivi(uint64_t pos, const float* x, std::size_t n) override;
    // A device that has gone away (a server killed, a sink suspended) is said once on standard
    // error and looked for again every two seconds; the session and the recording go on
    // meanwhile, on the wall clock, and nothing queues up.
    void controlla() override;
    // Waits until what it was given has been played (a second at most), then stops. Underruns
    // while it was fed are said here, once, with their count.
    bool chiudi() override;

    // The rest, on the render thread: the stream closed while nothing sounds, and opened again.
    // A stream that does not open again is a device gone away (controlla looks for it).
    void riposa();
    void risveglia();
    bool a_riposo() const { return conto_.riposa(); }

    // Orologio, on the emulated processor.
    uint64_t adesso_ns() override;
    void ancora(uint64_t m) override;
    void attendi(uint64_t m) override;
    // In sending practice the sidetone's margin; at rest nothing has been rendered ahead of the
    // clock for the device: the machine goes on from the clock itself, with the look-ahead.
    uint64_t margine_ns() const override;

    int campioni_buffer() const { return buffer_ottenuto_; }
    std::size_t in_coda() const { return conto_.in_coda(); }
    // Times the device found the ring short while it was being fed (it then played silence and
    // went on: what comes late is not played late); silent samples the host's clock made add or
    // drop.
    uint64_t sottoflussi() const { return conto_.sottoflussi(); }
    uint64_t inseriti() const { return inseriti_; }
    uint64_t tolti() const { return tolti_; }

  private:
    struct Anello;
    static void richiamo(void* io, uint8_t* flusso, int byte);
    void riempi(float* out, std::size_t n);
    bool riapri();
    // Gone away at ora: said once, looked for again every two seconds.
    void perduto(uint64_t ora);
    void svuota_anello();
    // Opens SDL's device for this one, with the callback; its id (0 if it does not open) and the
    // buffer it got.
    uint32_t apri_sdl(int& campioni_buffer);
    void segui_l_orologio(const float*& x, std::size_t& n);

    int rate_hz_;
    bool segue_la_macchina_;
    bool pronto_;
    uint32_t id_ = 0;  // SDL_AudioDeviceID
    std::string errore_;
    int buffer_ottenuto_ = 0;
    std::unique_ptr<Anello> anello_;
    ContoDelDispositivo conto_;
    std::atomic<bool> finito_{false};
    std::string nome_;  // as the user gave it; empty for the default device
    bool con_nome_ = false;
    // Gone away, and when it was last looked for.
    std::atomic<bool> perso_{false};
    uint64_t ultimo_tentativo_ns_ = 0;
    bool detto_perso_ = false, detto_tornato_ = false, detti_sottoflussi_ = false;

    // Host's clock only, render thread only.
    uint64_t silenzio_consecutivo_ = 0;
    double livello_medio_ = 0;
    uint64_t inseriti_ = 0, tolti_ = 0;
};

// True once SDL's audio has been brought up (it stays up until the end), false with the reason.
bool sdl_audio_pronto(std::string& errore);
void sdl_audio_chiudi();

}  // namespace piattaforma
