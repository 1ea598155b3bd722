// Sound for the emulated machine: the renderer, driven by a thread of its own at the pace of the
// monotonic clock, feeding the user's audio device (through SDL2, which covers PipeWire,
// PulseAudio and ALSA) and, on request, a recording.
//
// With no audio device at all the run goes on silent after one warning; a device the user named
// that cannot be opened is an error.
#pragma once

#include <cstdint>

namespace piattaforma {

struct OpzioniSuono {
    bool muto = false;  // no audio device, even if there is one
    const char* dispositivo = nullptr;  // the device's name; nullptr: the default one
    const char* registra = nullptr;  // the recording's file
    bool con_fm = true;  // the emulated machine has an FM card
};

// Starts the sound. False, after a message on standard error, if the run cannot go ahead.
bool suono_apri(const OpzioniSuono& o);
// Lets the last sounds out, switches everything off, closes device and recording. False if the
// recording lost something. Safe to call when nothing was opened.
bool suono_chiudi();

// The names of the audio devices, one a line, on standard output. False if there is no audio.
bool elenca_dispositivi();

// Figures for the benchmark: the constant latency from a port write to the device's output as
// far as this program and SDL know it, and the writes that came in too late for their sample.
struct StatoSuono {
    bool dispositivo;
    int rate_hz;
    int campioni_buffer;
    double latenza_ms;
    uint64_t in_ritardo;
    uint64_t inseriti, tolti;  // silent samples added or dropped to follow the device's clock
};
StatoSuono stato_suono();

}  // namespace piattaforma
