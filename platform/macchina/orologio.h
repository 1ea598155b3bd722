// The clocks of a run, and why the program's thread sleeps where it sleeps.
//
// Three clocks. The machine's: the emulated processor's time (processore.h), moved on only by
// what the program executes: delay loops, pauses, a bus cycle for each port access. The device's:
// what the audio device has played of the machine's time line, counted at each of SDL's calls
// for samples and carried on between them on the wall clock (suono/conto_dispositivo.h). The
// wall clock: the host's monotonic clock, monotono_ns. From the first key on the machine follows
// one Orologio, the device's or the wall clock (OrologioMuro), as sessione.cpp chooses: the
// device's when one plays, the wall clock when nobody hears but someone types, the wall clock
// access by access on the real ports; none when nobody hears or types, and none on the host's
// own processor, whose time is the wall clock itself.
//
// Who writes which time, on which thread:
// - the program's thread alone moves the machine's time, and publishes it for the sound after
//   every delay and pause and around a key (TempoPubblicato, processore.h); the key reads run on
//   it too (tastiera.cpp: prima_del_tasto, the read, dopo_il_tasto). At the first key it anchors
//   the clock it follows to the machine's time.
// - the render thread (suono/suono.cpp) wakes every passo::periodo_macchina_ns (every
//   passo::periodo_coda_piena_ns while the device's ring holds passo::coda_piena_ns), renders up
//   to the published time less passo::preavviso_ns into the device's ring and the recording, and,
//   with a device, only while a key is awaited, moves the published time on to the device's clock
//   plus the margin, so that the device does not run dry and the recording has the wait. It puts
//   the device back on the time line after a stop. In a key wait that has been silent for
//   passo::quiete_prima_del_riposo_ns it closes the device (a rest: the device's clock goes on
//   on the wall clock) and wakes only every passo::periodo_a_riposo_ns, or at once when a key is
//   read (Processore::dopo_ogni_tasto); once the machine goes on towards something to play it
//   opens the device again, whose first call puts it back on the time line; never in sending
//   practice, whose sidetone follows a contact at once. (On the host's
//   processor it wakes every passo::periodo_ospite_ns and renders up to the host's clock.)
// - SDL's audio thread takes the ring's samples and moves the device's clock on; there is none
//   while the device rests.
// - in sending practice the keyboard's reader and the serial port's watcher read the clock the
//   machine follows, never write it: each contact of the learner's key is stamped, as it is
//   seen, with the machine time that clock shows plus its margin (Processore::istante_evento).
// - the keyboard's reader otherwise, the signals' thread and the files' writers keep no time.
//
// What waits on what:
// - the program's thread sleeps on the clock it follows (Orologio::attendi): after a delay or a
//   pause that leaves the machine more than passo::vantaggio_ns ahead of it, until it is exactly
//   that far ahead; on the real ports before an access more than passo::tolleranza_accesso_ns
//   ahead, until its moment; in attendi_ascolto until the last access has been heard. The
//   device's attendi sleeps on the wall clock a step at a time and looks at the device again.
//   It waits for a key, and for room in the renderer's queue of writes if that is ever full.
//   After a key it goes on from the later of where the sound moved it during the wait and the
//   clock plus the clock's margin (for the device passo::margine_dopo_un_tasto_ns, or
//   passo::margine_dal_riposo_ns while it rests).
// - in sending practice the program's thread waits for the learner's next contact (Ingresso),
//   or until the clock reaches the keyer's or the decoder's next moment, on the wall clock a
//   step at a time; with the wait open, as for a key. Then the machine goes on at the contact's
//   stamp (dopo_l_evento), and the sidetone's writes fall there: the margin is
//   passo::margine_invio_ns, the render thread wakes every passo::periodo_invio_ns and looks
//   passo::preavviso_invio_ns ahead.
// - the render thread waits for the program's published time, and for room in its sinks: the
//   device's ring (passo::capienza_anello; a device stopped for passo::soglia_fermo_ns takes
//   everything) or, with no device, the recording's disk.
// - SDL's thread waits for nothing: a ring found short plays silence.
// Before the first key nothing waits: the silent start-up runs as fast as the host allows, and
// the device plays silence of its own. The figures are in passo.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace piattaforma {

// A clock that a person can notice, in the machine's time: what is being heard (or would be, on
// the wall clock) at this moment.
class Orologio {
  public:
    virtual ~Orologio() = default;
    // The machine time heard now.
    virtual uint64_t adesso_ns() = 0;
    // From now on, what is heard now is the machine time m (at the first key read).
    virtual void ancora(uint64_t m) = 0;
    // Returns once adesso_ns() has reached m, sleeping meanwhile.
    virtual void attendi(uint64_t m) = 0;
    // How far ahead of what is heard a key read leaves the machine: what the sound needs to be
    // ready in time.
    virtual uint64_t margine_ns() const = 0;
};

// The wall clock: the host's monotonic clock, anchored at the first key read.
class OrologioMuro : public Orologio {
  public:
    uint64_t adesso_ns() override;
    void ancora(uint64_t m) override;
    void attendi(uint64_t m) override;
    uint64_t margine_ns() const override { return 0; }

  private:
    std::atomic<uint64_t> base_macchina_{0};
    std::atomic<uint64_t> base_muro_{0};
};

// The host's monotonic clock, in nanoseconds since the program started.
uint64_t monotono_ns();
// Sleeps until the monotonic clock reads t (in monotono_ns's terms).
void dormi_fino_a(uint64_t t);

}  // namespace piattaforma
