// The page: the program's screen in a terminal widget, the front end of lezione beside it, the
// program's audio device in an AudioWorklet, the log of copy practice kept in the browser.
//
// Every session is one run of the program, a module of its own: lezione works out the command
// line (and the lesson's reference file), the page shows it and runs it, then keeps what the run
// wrote (the log, the recording, the port record).
"use strict";

(function () {
  const DIARIO = "tasto.copia.tsv";  // the log of copy practice, in localStorage
  const CARTELLA_USCITE = "/uscite";
  const FILE_DIARIO = "/dati/tasto/copia.tsv";
  const $ = (id) => document.getElementById(id);

  const term = new Terminal({
    cols: 80, rows: 25, convertEol: true, scrollback: 2000, cursorBlink: true,
    fontFamily: "'DejaVu Sans Mono', 'Liberation Mono', monospace", fontSize: 16,
  });
  term.open($("terminale"));
  const stato = (t) => { $("stato-pagina").textContent = t; };

  // Both programs compiled once, as the page loads, while the rest of it gets ready.
  const compilati = {};
  for (const nome of ["tasto", "lezione"]) {
    // A host that does not send application/wasm: compiled from the bytes instead.
    compilati[nome] = WebAssembly.compileStreaming(fetch(nome + ".wasm")).catch(() =>
      fetch(nome + ".wasm").then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
  }
  const istanzia = (nome) => (imports, fatto) => {
    compilati[nome].then((m) => WebAssembly.instantiate(m, imports).then((i) => fatto(i, m)));
    return {};
  };

  // The audio device: one AudioContext at the machine's rate, the worklet joined to each run.
  let audio = null;
  let audioInArrivo = null;
  const ascolto = { attivo: false, blocchi: [], corte: [] };
  function preparaAudio() {
    if (audio) {
      if (audio.ctx.state !== "running") audio.ctx.resume().catch(() => {});
      return Promise.resolve(audio);
    }
    if (audioInArrivo === null) audioInArrivo = creaAudio();
    return audioInArrivo;
  }
  async function creaAudio() {
    try {
      const ctx = new AudioContext({ sampleRate: 48000, latencyHint: "interactive" });
      if (ctx.sampleRate !== 48000 || !ctx.audioWorklet) throw new Error("niente AudioWorklet a 48 kHz");
      await ctx.audioWorklet.addModule("worklet.js");
      const nodo = new AudioWorkletNode(ctx, "tasto-dispositivo", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      nodo.connect(ctx.destination);
      nodo.port.onmessage = (e) => {
        if (!ascolto.attivo) return;
        if (e.data.corta !== undefined) ascolto.corte.push(e.data);
        else ascolto.blocchi.push(e.data);
      };
      if (ascolto.attivo) nodo.port.postMessage({ ascolta: true });
      audio = { ctx, nodo };
      ctx.resume().catch(() => {});
    } catch (e) {
      console.warn("Audio:", e);
      audio = false;
    }
    return audio;
  }

  // A command line as lezione prints it: words, in single quotes where the shell needs them,
  // and before them "printf KEYS | " for a recorded lesson.
  function parole(riga) {
    const out = [];
    let p = null, i = 0;
    while (i < riga.length) {
      const c = riga[i];
      if (c === " ") { if (p !== null) { out.push(p); p = null; } i++; continue; }
      if (p === null) p = "";
      if (c === "'") {
        const fine = riga.indexOf("'", i + 1);
        p += riga.slice(i + 1, fine);
        i = fine + 1;
      } else if (c === "\\") {
        p += riga[i + 1];
        i += 2;
      } else {
        p += c;
        i++;
      }
    }
    if (p !== null) out.push(p);
    return out;
  }
  function leggiRiga(riga) {
    let tasti;
    let w = parole(riga);
    const tubo = w.indexOf("|");
    if (w[0] === "printf" && tubo === 2) {
      tasti = new TextEncoder().encode(w[1]);
      w = w.slice(3);
    }
    return { argv: w, tasti };
  }

  const diario = () => localStorage.getItem(DIARIO);
  // A file a run wrote, whatever permissions the module's umask gave it.
  function leggiFile(FS, percorso, opzioni) {
    FS.chmod(percorso, 0o644);
    return FS.readFile(percorso, opzioni);
  }
  function metti(FS, percorso, dati) {
    FS.mkdirTree(percorso.slice(0, percorso.lastIndexOf("/")) || "/");
    FS.writeFile(percorso, dati);
  }

  // What the learner gave: an example or an upload, as files of the run.
  const file = {};  // path -> bytes
  async function prendiEsempio(nome) {
    const r = await fetch("esempi/" + nome);
    if (!r.ok) throw new Error("esempio " + nome + " non trovato");
    const percorso = "/esempi/" + nome;
    file[percorso] = new Uint8Array(await r.arrayBuffer());
    return percorso;
  }

  // lezione, run once: its standard output and error, its status and its files.
  function lezione(argomenti) {
    return new Promise((fatto, errore) => {
      const uscita = [], errori = [];
      let modulo = null, codice = null;
      CreaLezione({
        thisProgram: "lezione",
        instantiateWasm: istanzia("lezione"),
        print: (t) => uscita.push(t),
        printErr: (t) => errori.push(t),
        prepara: (FS) => {
          const d = diario();
          if (d !== null) metti(FS, FILE_DIARIO, d);
          for (const [p, b] of Object.entries(file)) metti(FS, p, b);
        },
        onExit: (c) => { codice = c; },
        quit: (c) => { codice = c; },
      }).then((m) => {
        modulo = m;
        try { m.callMain(argomenti); } catch (e) { if (!(e && e.name === "ExitStatus")) return errore(e); }
        fatto({ uscita: uscita.join("\n"), errori: errori.join("\n"), codice: codice ?? 0, FS: modulo.FS });
      }, errore);
    });
  }

  // The choices of the form, as lezione's arguments.
  function argomentiLezione(s) {
    const a = ["--mostra"];
    if (s.materia === "koch") a.push("--koch", String(s.koch));
    else if (s.materia === "insieme") a.push("--insieme", s.insieme);
    else a.push("--riferimento", s.riferimento);
    if (s.lunghezza) a.push("--lunghezza", String(s.lunghezza));
    if (s.nota) a.push("--nota", String(s.nota));
    if (s.modo === "copia") a.push("--copia");
    if (s.modo === "registrata") a.push("--registra", CARTELLA_USCITE + "/lezione.wav", "--gruppi", String(s.gruppi));
    a.push(String(s.vpm));
    if (s.effettiva) a.push(String(s.effettiva));
    const per_tasto = [];
    if (s.chip === "altoparlante") per_tasto.push("--senza-fm");
    if (s.registra && s.modo !== "registrata") per_tasto.push("--registra=" + CARTELLA_USCITE + "/sessione.wav");
    if (s.traccia) per_tasto.push("--traccia=" + CARTELLA_USCITE + "/traccia.txt");
    if (s.ora) per_tasto.push("--ora=" + s.ora);
    if (s.muto) per_tasto.push("--muto");
    if (per_tasto.length > 0) a.push("--", ...per_tasto);
    return a;
  }

  function scelteDelModulo() {
    const v = (id) => $(id).value.trim();
    const scelta = (nome) => document.querySelector("input[name=" + nome + "]:checked").value;
    return {
      vpm: Number(v("vpm")), effettiva: v("effettiva"), materia: scelta("materia"),
      koch: Number(v("koch")), insieme: v("insieme"), esempio: $("esempio").value,
      lunghezza: v("lunghezza") || ($("esempio").value === "parole_it.txt" && scelta("materia") === "esempio" ? "8" : ""),
      nota: v("nota"), chip: scelta("chip"), modo: scelta("modo"), gruppi: Number(v("gruppi")),
      registra: $("registra").checked, ora: v("ora"),
    };
  }

  // The run under way.
  let corsa = null;
  const scaricabili = [];

  function salvaDiario(FS) {
    try {
      const t = leggiFile(FS, FILE_DIARIO, { encoding: "utf8" });
      localStorage.setItem(DIARIO, t);
    } catch (e) { /* no log yet */ }
  }

  function collega(nome, dati, tipo) {
    const url = URL.createObjectURL(new Blob([dati], { type: tipo }));
    scaricabili.push(url);
    const a = document.createElement("a");
    a.href = url;
    a.download = nome;
    a.textContent = "Scarica " + nome;
    a.className = "scarica";
    $("scarica").append(a, " ");
  }

  // The program's text, from the ring it writes in its memory (platform/web/ponte.h).
  const CAPIENZA_TESTO = 65536;
  function svuotaTesto(modulo) {
    if (modulo.testo === undefined) return;
    const memoria = modulo.wasmMemory.buffer;
    const i32 = new Int32Array(memoria, modulo.testo, 2);
    const w = Atomics.load(i32, 0) >>> 0, r = Atomics.load(i32, 1) >>> 0;
    if (w === r) return;
    const byte = new Uint8Array(memoria, modulo.testo + 8, CAPIENZA_TESTO);
    const n = (w - r) >>> 0, uscita = new Uint8Array(n);
    for (let i = 0; i < n; i++) uscita[i] = byte[(r + i) % CAPIENZA_TESTO];
    Atomics.store(i32, 1, w | 0);
    term.write(uscita);
  }

  function finita(modulo, codice) {
    svuotaTesto(modulo);
    clearInterval(corsa.testo);
    clearInterval(corsa.salvataggio);
    const FS = modulo.FS;
    salvaDiario(FS);
    if (corsa.allaFine) corsa.allaFine(FS);
    for (const [nome, tipo] of [["sessione.wav", "audio/wav"], ["lezione.wav", "audio/wav"], ["traccia.txt", "text/plain"]]) {
      try { collega(nome, leggiFile(FS, CARTELLA_USCITE + "/" + nome), tipo); } catch (e) { /* not written */ }
    }
    const fine = corsa.fine;
    corsa = null;
    $("avvia").textContent = "Avvia";
    stato("Sessione finita (stato " + codice + "). Avvia per un'altra.");
    // Once the terminal has shown all the program wrote.
    term.write("", () => fine(codice));
  }

  // Runs the program with the arguments after its name, its keys from a pipe if tasti are given;
  // the promise ends with its status, allaFine (if any) sees its files first.
  async function esegui(argv, tasti, allaFine) {
    const a = tasti === undefined ? await preparaAudio() : false;
    for (const url of scaricabili.splice(0)) URL.revokeObjectURL(url);
    $("scarica").textContent = "";
    term.reset();
    return new Promise((fine) => {
      let modulo = null;
      const opzioni = {
        arguments: argv,
        thisProgram: "tasto",
        instantiateWasm: istanzia("tasto"),
        tasti,
        scrivi: (flusso, byte) => term.write(byte),
        canaleAperto: (indirizzo) => {
          if (a) a.nodo.port.postMessage({ memoria: opzioni.wasmMemory, indirizzo });
        },
        prepara: (FS) => {
          FS.mkdirTree(CARTELLA_USCITE);
          const d = diario();
          if (d !== null) metti(FS, FILE_DIARIO, d);
          for (const [p, b] of Object.entries(file)) metti(FS, p, b);
        },
        onRuntimeInitialized: () => {
          opzioni._tasto_web_audio(a ? 1 : 0);
          opzioni.testo = opzioni._tasto_web_testo();
          corsa.testo = setInterval(() => svuotaTesto(opzioni), 10);
        },
        onExit: (codice) => finita(opzioni, codice),
        onAbort: (cosa) => { term.write("\r\nErrore inatteso: " + cosa + "\r\n"); },
      };
      corsa = { modulo: opzioni, fine, allaFine, tasti: [], inizio: performance.now() };
      corsa.salvataggio = setInterval(() => salvaDiario(opzioni.FS), 2000);
      $("avvia").textContent = "Termina";
      CreaTasto(opzioni).then((m) => { modulo = m; });
    });
  }

  // A lesson: lezione's command line, shown, then run.
  async function avvia(s) {
    if (corsa !== null) return null;
    if (s.modo !== "registrata") preparaAudio();
    for (const k of Object.keys(file)) delete file[k];
    if (s.materia === "esempio") s.riferimento = await prendiEsempio(s.esempio);
    if (s.materia === "file") {
      const f = $("file").files[0];
      if (!f) { stato("Scegli prima il tuo file di riferimento."); return null; }
      s.riferimento = "/file/" + f.name.replace(/[^A-Za-z0-9._-]/g, "_");
      file[s.riferimento] = new Uint8Array(await f.arrayBuffer());
    }
    const l = await lezione(argomentiLezione(s));
    if (l.codice !== 0) {
      $("riga").textContent = l.errori;
      stato("lezione non ha potuto preparare la lezione.");
      return null;
    }
    const riga = l.uscita.trim();
    $("riga").textContent = l.errori + "\n" + riga;
    const { argv, tasti } = leggiRiga(riga);
    // The lesson's reference file, made by lezione in its data folder.
    for (const p of argv.slice(1)) {
      if (p.startsWith("/dati/") && file[p] === undefined) {
        try { file[p] = leggiFile(l.FS, p); } catch (e) { /* not a file */ }
      }
    }
    stato(tasti === undefined ? "Sessione in corso: scrivi nel terminale." : "Registrazione della lezione in corso...");
    term.focus();
    return esegui(argv.slice(1), tasti);
  }

  term.onData((testo) => {
    if (corsa === null || corsa.modulo._tasto_web_byte === undefined) return;
    if (audio && audio.ctx.state !== "running") audio.ctx.resume().catch(() => {});
    const quando = performance.now();
    const ts = audio ? audio.ctx.getOutputTimestamp() : null;
    corsa.tasti.push({ testo, quando, contesto: ts ? ts.contextTime + (quando - ts.performanceTime) / 1000 : null });
    for (const b of new TextEncoder().encode(testo)) corsa.modulo._tasto_web_byte(b);
  });

  $("modulo").addEventListener("submit", (e) => {
    e.preventDefault();
    if (corsa !== null) {
      corsa.modulo._tasto_web_fine_ingresso();
      return;
    }
    avvia(scelteDelModulo());
  });

  async function progressi() {
    const l = await lezione(["--progressi"]);
    $("resoconto").textContent = (l.uscita + "\n" + l.errori).trim();
  }
  $("progressi").addEventListener("click", progressi);
  $("esporta").addEventListener("click", () => {
    const d = diario();
    if (d === null) { $("resoconto").textContent = "Il diario della copia è vuoto."; return; }
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([d], { type: "text/tab-separated-values" }));
    a.download = "copia.tsv";
    a.click();
  });
  $("cancella").addEventListener("click", () => {
    if (confirm("Cancellare il diario della copia di questo browser?")) {
      localStorage.removeItem(DIARIO);
      $("resoconto").textContent = "Diario cancellato.";
    }
  });

  // Offline after the first load; the worker also gives the page the isolation it needs where
  // the host does not send the headers (see README.md).
  if ("serviceWorker" in navigator) {
    navigator.serviceWorker.register("sw.js").then(() => {
      if (!crossOriginIsolated && !sessionStorage.getItem("tasto.ricaricata")) {
        sessionStorage.setItem("tasto.ricaricata", "1");
        navigator.serviceWorker.ready.then(() => location.reload());
      }
    }).catch((e) => console.warn("Service worker:", e));
  }

  // For the tests and the figures.
  window.tasto = {
    avvia: (s) => avvia(Object.assign(scelteDelModulo(), s)),
    esegui,
    esempio: prendiEsempio,
    // The screen's text, a line the terminal wrapped joined again.
    schermo: () => {
      const b = term.buffer.active, righe = [];
      for (let i = 0; i < b.length; i++) {
        const l = b.getLine(i);
        const segue = i + 1 < b.length && b.getLine(i + 1).isWrapped;
        const t = l.translateToString(!segue);
        if (l.isWrapped && righe.length > 0) righe[righe.length - 1] += t;
        else righe.push(t);
      }
      return righe.join("\n").replace(/\n+$/, "");
    },
    inCorso: () => corsa !== null,
    __modulo: () => corsa && corsa.modulo,
    tasti: () => (corsa ? corsa.tasti : []),
    ascolta: (si) => {
      ascolto.attivo = si;
      ascolto.blocchi = [];
      ascolto.corte = [];
      if (audio) audio.nodo.port.postMessage({ ascolta: si });
    },
    ascoltati: () => ascolto.blocchi,
    corte: () => ascolto.corte,
    audio: () => audio,
    leggi: (percorso) => (corsa ? leggiFile(corsa.modulo.FS, percorso) : null),
    sottoflussi: () => (corsa && corsa.modulo._tasto_web_sottoflussi ? corsa.modulo._tasto_web_sottoflussi() : -1),
    diario,
    progressi,
    scaricabili: () => Array.from(document.querySelectorAll("a.scarica")).map((a) => a.download),
  };

  if (!crossOriginIsolated) {
    stato("La pagina non è isolata (COOP/COEP): il programma ha bisogno di SharedArrayBuffer. Ricarica la pagina.");
    return;
  }
  stato("Pronta. Una lezione è già avviata: premi un tasto nel terminale.");
  if (!new URLSearchParams(location.search).has("ferma")) avvia(scelteDelModulo());
})();
