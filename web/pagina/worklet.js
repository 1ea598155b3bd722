// The program's audio device: every render quantum takes its 128 samples from the device's ring
// in the program's memory (the channel of platform/web/ponte.h), or plays silence when the ring
// is short or the program says so, and notes what it took, waking the program's thread that
// counts the calls. On request it also hands what it played to the page, with the context's
// frame of each block, for the tests and the figures.
"use strict";

const SCRITTI = 0, LETTI = 1, CHIAMATE = 2, SUONA = 3, FERMO_VISTO = 4, CAPIENZA = 5, CORTE = 6;
const PRESI = 8, ANNOTATE = 64, CAMPIONI = 72;
const BLOCCO_ASCOLTO = 4096;

class Dispositivo extends AudioWorkletProcessor {
  constructor() {
    super();
    this.memoria = null;
    this.base = 0;  // the channel's address, in 32-bit words
    this.ascolto = null;
    this.pieno = 0;
    this.primo_frame = 0;
    this.costo_ms = 0;  // the time process() took, when the page measures it
    this.misura = false;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.memoria !== undefined) {
        this.memoria = m.memoria;
        this.base = m.indirizzo >>> 2;
        this.viste();
      }
      if (m.ascolta !== undefined) {
        this.ascolto = m.ascolta ? new Float32Array(BLOCCO_ASCOLTO) : null;
        this.pieno = 0;
      }
      if (m.misura !== undefined) this.misura = m.misura;
    };
  }

  // The views of the memory, made again when it has grown.
  viste() {
    const buffer = this.memoria.buffer;
    if (this.i32 !== undefined && this.i32.buffer === buffer) return;
    this.i32 = new Int32Array(buffer);
    this.f32 = new Float32Array(buffer);
  }

  process(_ingressi, uscite) {
    const out = uscite[0][0];
    const n = out.length;
    let presi = 0;
    if (this.memoria !== null) {
      if (this.i32.buffer.byteLength !== this.memoria.buffer.byteLength) this.viste();
      const i32 = this.i32, b = this.base;
      const chiamata = Atomics.load(i32, b + CHIAMATE);
      if (Atomics.load(i32, b + SUONA) === 1) {
        const capienza = i32[b + CAPIENZA];
        const scritti = Atomics.load(i32, b + SCRITTI) >>> 0;
        const letti = Atomics.load(i32, b + LETTI) >>> 0;
        presi = Math.min(n, (scritti - letti) >>> 0);
        const campioni = b + CAMPIONI;
        for (let k = 0; k < presi; k++)
          out[k] = this.f32[campioni + (((letti + k) >>> 0) & (capienza - 1))];
        Atomics.store(i32, b + LETTI, (letti + presi) | 0);
        if (presi < n && scritti !== 0) {
          Atomics.add(i32, b + CORTE, 1);
          if (this.ascolto !== null) this.port.postMessage({ corta: currentFrame, presi });
        }
      } else {
        Atomics.store(i32, b + FERMO_VISTO, (chiamata + 1) | 0);
      }
      Atomics.store(i32, b + PRESI + (chiamata >>> 0) % ANNOTATE, presi);
      Atomics.store(i32, b + CHIAMATE, (chiamata + 1) | 0);
      Atomics.notify(i32, b + CHIAMATE);
    }
    out.fill(0, presi);
    if (this.ascolto !== null) this.ascolta(out);
    return true;
  }

  ascolta(out) {
    if (this.pieno === 0) this.primo_frame = currentFrame;
    this.ascolto.set(out, this.pieno);
    this.pieno += out.length;
    if (this.pieno === BLOCCO_ASCOLTO) {
      this.port.postMessage({ frame: this.primo_frame, campioni: this.ascolto }, [this.ascolto.buffer]);
      this.ascolto = new Float32Array(BLOCCO_ASCOLTO);
      this.pieno = 0;
    }
  }
}

registerProcessor("tasto-dispositivo", Dispositivo);
