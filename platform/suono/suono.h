// Sound for the emulated machine: the renderer, driven by a thread of its own, feeding the
// user's audio device (through SDL2, which covers PipeWire, PulseAudio and ALSA) and, on
// request, a recording.
//
// On the emulated processor the sound's time line is the machine's: the thread renders as far as
// the machine has got, the recording takes every sample of it, and the device plays it from the
// first key on, at its own pace, which the machine follows (dispositivo_audio.h). With nobody to
// hear (no device, and no person at the keyboard) it renders as fast as the host allows. On the
// host's processor it renders at the pace of the host's clock, as the writes are stamped.
//
// With no audio device at all the run goes on silent after one warning; a device the user named
// that cannot be opened is an error.
#pragma once

#include <cstdint>

namespace piattaforma {

class Orologio;
struct Accesso;

struct OpzioniSuono {
    bool muto = false;  // no audio device, even if there is one
    const char* dispositivo = nullptr;  // the device's name; nullptr: the default one
    const char* registra = nullptr;  // the recording's file
    bool con_fm = true;  // the emulated machine has an FM card
    bool macchina = true;  // the emulated processor: the sound follows the machine's time line
    // Sending practice: the learner's key sounds within passo::margine_invio_ns of the device's
    // clock (a short look-ahead, a short render period, a small device buffer).
    bool pronto = false;
};

// Starts the sound. False, after a message on standard error, if the run cannot go ahead.
bool suono_apri(const OpzioniSuono& o);
// The device the machine can follow, once the sound has started; nullptr if none is open.
Orologio* suono_orologio();
// With no device, the rendering itself as a clock: what has been rendered so far, in the machine's
// time, for the machine to keep a bounded lead over it; nullptr if nothing is rendered (no
// recording either). It outlives the sound: a wait on it ends when the sound closes.
Orologio* suono_orologio_del_rendering();
// The end of the run: the accesses that switch the tone off (in time order, after the program's
// last), heard like the program's own; then the last sounds let out, everything switched off,
// device and recording closed. False if the recording lost something. Safe to call when nothing
// was opened.
bool suono_chiudi(const Accesso* uscita = nullptr, int n_uscita = 0);

// The names of the audio devices, one a line, on standard output. False if there is no audio.
bool elenca_dispositivi();

// Figures for the benchmark: the latency from a port write to the device's output as far as
// this program and SDL know it, the writes that came in too late for their sample, the device's
// underruns, and on the host's processor the silent samples the device's stream gained or lost
// to follow the host's clock.
struct StatoSuono {
    bool dispositivo;
    int rate_hz;
    int campioni_buffer;
    double latenza_ms;
    uint64_t in_ritardo;
    uint64_t sottoflussi;
    uint64_t inseriti, tolti;
};
StatoSuono stato_suono();

}  // namespace piattaforma
