// The pacing of a run, in one place: how far the machine runs ahead of the clock it follows, how
// far the sound looks ahead of the machine, how often the render thread wakes, what the audio
// device is asked for and how long it may be silent. orologio.h tells who waits on whom; the
// relations the comments state are held below, so that a figure changed alone stops the build.
#pragma once

#include "macchina/campioni.h"

#include <cstddef>
#include <cstdint>

namespace piattaforma::passo {

// The machine's lead: while it sends, the machine runs at most this far ahead of the clock it
// follows, and the program's thread sleeps whenever it is further ahead. It is what the sound has
// in hand when the host stalls the program's thread: a stall this long, the look-ahead, a render
// period and a device buffer.
constexpr uint64_t vantaggio_ns = 300'000'000;
constexpr uint64_t stallo_inudibile_ns = 200'000'000;

// With nobody to hear, the machine keeps to the rendering instead: it may run far faster than
// real time, but never more than this stretch of sound ahead of what has been rendered, so what
// waits to be rendered, the memory it takes and the time the end of the run needs to render it
// stay bounded.
constexpr uint64_t vantaggio_sul_rendering_ns = 2'000'000'000;

// After a key the machine starts again this far ahead of what the device plays, while the device
// is open: the look-ahead of the sound, a render period and a device buffer, with room to spare;
// within the lead, so that the key itself costs no sleep. (After a rest it starts nearer: below.)
constexpr uint64_t margine_dopo_un_tasto_ns = 50'000'000;

// The sound's look-ahead: how far beyond the samples it renders the writes must be known, for the
// FM resampler (up to 10.4 ms: 9.1 from the start, a block of the chip's more once it has taken
// up after a rest) and the speaker's half step.
constexpr uint64_t preavviso_ns = 12'000'000;

// The device at rest (its stream closed while nothing sounds and a key is awaited): nothing has
// been rendered ahead of the clock for it, and after the key the machine starts again only the
// look-ahead ahead of the clock. The stream opens in the second's pause before the next group.
constexpr uint64_t margine_dal_riposo_ns = preavviso_ns;
// How long the sound stays silent in a key wait before the device rests: what the ring holds is
// silence by then, the last sound has been played out of the device's own buffers, and no stream
// is closed and opened between two keys typed together.
constexpr uint64_t quiete_prima_del_riposo_ns = 300'000'000;
// How often the render thread wakes while the device rests (a key wakes it at once): the
// recording gets the wait in pieces of this length.
constexpr uint64_t periodo_a_riposo_ns = 500'000'000;

// How often the render thread looks for new writes: on the machine's time line (the margin and
// the lead leave it time), and on the host's clock (against the device's queue there).
constexpr uint64_t periodo_macchina_ns = 10'000'000;
constexpr uint64_t periodo_ospite_ns = 4'000'000;
// While the device's ring holds this much sound or more (the machine sends, its lead ahead), the
// render thread on the machine's time line wakes only this often: the ring keeps more than a
// device buffer and a short period however late the round comes.
constexpr uint64_t coda_piena_ns = 150'000'000;
constexpr uint64_t periodo_coda_piena_ns = 50'000'000;

// On the host's processor the writes are stamped by the host's clock as they happen and sound
// this much later: enough for the look-ahead, and for a write published a little late (the
// program's thread pre-empted between its time stamp and the queue).
constexpr uint64_t latenza_ospite_ns = 16'000'000;
// There the device's queue is kept at this level, against late wake-ups of the render thread.
constexpr uint64_t coda_ospite_ns = 8'000'000;

// The buffer SDL is asked for, in samples (21.3 ms at 48 kHz). Every buffer wakes SDL's thread and
// the sound server a few times, so the longer it is the cheaper the sound; but the tone after a
// key may come up to a buffer later, and one of 2048 samples (42.7 ms) takes it past 60 ms after
// the second's pause through PulseAudio.
constexpr int campioni_buffer_chiesti = 1024;
// The device's ring, in samples: room for the sound rendered ahead of the device while the
// machine sends, the lead, the margin and the look-ahead. (A pause counted at once may fill it;
// the sound then waits for room.)
constexpr std::size_t capienza_anello = std::size_t{1} << 15;
// A device that has not called for samples for this long has stopped (a suspended sink, a
// vanished server): from then on the sound no longer waits for room in its ring. The ring has
// room for that long beyond the lead, so the sound never waits for a device that has stopped.
constexpr uint64_t soglia_fermo_ns = 200'000'000;

// On the real ports, how early an access may go rather than sleep for its moment: a few bus
// cycles, so that an FM write and its settling reads go together, not each after a sleep
// (processore.h holds it to them).
constexpr uint64_t tolleranza_accesso_ns = 100'000;

constexpr uint64_t buffer_chiesto_ns = ns_di_campione(campioni_buffer_chiesti);

// Sending practice: the learner's own key sounds at once. Each contact puts the machine this far
// ahead of what the device plays, the sidetone's delay from key to tone on the device's clock;
// within it the sound, woken every periodo_invio_ns, renders with the FM chip's resampler in
// short blocks (a look-ahead of 3.8 ms) and hands the samples to a device asked for a small
// buffer, with room to spare for a late wake-up. (128 samples would save 2.7 ms, but a sound
// server then runs short of the stream now and then, and the tone stutters.)
constexpr uint64_t margine_invio_ns = 14'000'000;
constexpr uint64_t preavviso_invio_ns = 4'000'000;
constexpr uint64_t periodo_invio_ns = 1'000'000;
constexpr int campioni_buffer_invio = 256;
// What a learner may wait for their own tone, at most.
constexpr uint64_t massimo_dal_tasto_al_tono_ns = 20'000'000;
constexpr uint64_t buffer_invio_ns = ns_di_campione(campioni_buffer_invio);

static_assert(vantaggio_ns >=
                  stallo_inudibile_ns + preavviso_ns + periodo_macchina_ns + buffer_chiesto_ns,
              "the lead covers the stall, the look-ahead, a render period and a device buffer");
static_assert(margine_dopo_un_tasto_ns >= preavviso_ns + periodo_macchina_ns + buffer_chiesto_ns,
              "the margin covers the look-ahead, a render period and a device buffer");
static_assert(margine_dopo_un_tasto_ns < vantaggio_ns, "a key leaves the machine within its lead");
static_assert(vantaggio_sul_rendering_ns > preavviso_ns + periodo_macchina_ns,
              "the rendering can always reach what the machine waits for");
static_assert(quiete_prima_del_riposo_ns >=
                  margine_dopo_un_tasto_ns + 4 * buffer_chiesto_ns + periodo_macchina_ns,
              "the quiet outlasts the ring's margin and the device's buffers");
static_assert(coda_piena_ns >= periodo_coda_piena_ns + buffer_chiesto_ns + periodo_macchina_ns,
              "a full ring outlasts the long period and a device buffer");
static_assert(coda_piena_ns < vantaggio_ns - preavviso_ns, "the machine's lead fills the ring");
static_assert(latenza_ospite_ns > preavviso_ns, "the host's latency covers the look-ahead");
static_assert(coda_ospite_ns > periodo_ospite_ns, "the host's queue outlasts a render period");
static_assert(capienza_anello >=
                  campione_dopo(vantaggio_ns + margine_dopo_un_tasto_ns + preavviso_ns),
              "the ring holds the lead, the margin and the look-ahead");
static_assert(vantaggio_ns + soglia_fermo_ns <= ns_di_campione(capienza_anello),
              "a stopped device is given up before the ring is full");
static_assert(margine_invio_ns >=
                  preavviso_invio_ns + periodo_invio_ns + buffer_invio_ns + 3'000'000,
              "the sidetone's margin covers the look-ahead, a render period, a device buffer and "
              "a late wake-up of 3 ms");
static_assert(margine_invio_ns + buffer_invio_ns <= massimo_dal_tasto_al_tono_ns,
              "the sidetone and the device's buffer within what a learner may wait");
static_assert(preavviso_invio_ns <= preavviso_ns, "the sidetone's look-ahead is the shorter");

}  // namespace piattaforma::passo
