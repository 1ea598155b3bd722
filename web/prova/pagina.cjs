// The page in a real browser, for the tests and the benchmark: Debian's Chromium, headless,
// driven through playwright-core (which downloads no browser of its own), the page served by
// the project's own server. Each scenario writes what it saw into a folder and a summary as JSON
// on standard output; the checks are the caller's (tests/test_pagina.cpp, bench/pagina.sh).
//
//   node pagina.cjs SCENARIO SITO USCITA [OPZIONI_JSON]
//
//   carica     the page loaded as a learner opens it: the time from the start of the load to
//              the program's prompt on the screen; again offline, from the service worker
//   sessione   a lesson at the keyboard, keys typed in the terminal one group at a time: the
//              screen, the keys' times on the AudioContext's clock, what the worklet played
//              (ascolto.wav, from the context's frame primo_frame), the recording and the port
//              record the program wrote; {"gruppi": N, "rallenta": R (CPU throttling),
//              "secondi": S (groups until S seconds of sending), "ora", "chip"}
//   tubo       the program with its keys from a pipe, --muto: {"argomenti": [...], "tasti": "..."}
//              writes the files the run wrote that are named in {"file": [...]}
//   copia      copy practice: a group copied, the log kept across a reload, exported as TSV
//   registrata a recorded lesson of lezione, downloaded
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const [scenario, sito, uscita, opzioniJson] = process.argv.slice(2);
const opzioni = JSON.parse(opzioniJson || "{}");
fs.mkdirSync(uscita, { recursive: true });

function chromiumSulPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const d of (process.env.PATH || "").split(":")) {
    for (const n of ["chromium", "chromium-browser"]) {
      const p = path.join(d, n);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
    }
  }
  throw new Error("chromium non trovato nel PATH (o nella variabile CHROMIUM)");
}

function server() {
  return new Promise((fatto, errore) => {
    const s = spawn(process.execPath, [path.join(__dirname, "..", "servi.mjs"), sito, "0"],
      { stdio: ["ignore", "pipe", "inherit"] });
    s.stdout.once("data", (d) => fatto({ url: d.toString().trim(), processo: s }));
    s.once("error", errore);
  });
}

async function browser() {
  const argomenti = ["--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
    "--disable-component-update", "--no-first-run", "--disable-sync", "--disable-quic",
    "--disable-background-timer-throttling", "--disable-renderer-backgrounding"];
  return chromium.launch({ executablePath: chromiumSulPath(), headless: true, args: argomenti });
}

const dorme = (ms) => new Promise((r) => setTimeout(r, ms));
const gruppiSulloSchermo = (schermo) => [...schermo.matchAll(/^(\d{3}) (\S+)/gm)].map((m) => m[2]);

async function attendiPrompt(pagina, limite = 20000) {
  await pagina.waitForFunction(() => window.tasto && window.tasto.schermo().includes("Premi un tasto per iniziare."),
    null, { timeout: limite, polling: 10 });
}

// The ms from the navigation's start to the prompt, as the page's own clock has them.
async function caricaFinoAlPrompt(pagina, url) {
  await pagina.goto(url);
  await attendiPrompt(pagina);
  return pagina.evaluate(() => performance.now());
}

async function scaricaLink(pagina, nome, dove) {
  const [d] = await Promise.all([pagina.waitForEvent("download"),
    pagina.evaluate((n) => document.querySelector(`a.scarica[download="${n}"]`).click(), nome)]);
  await d.saveAs(dove);
  return d.suggestedFilename();
}

// What the worklet played from the first key on, as a 32-bit float WAV downloaded from the
// page: the blocks from the last jump of the context's frames before that key (the audio
// thread's start), and the jumps after it, which are quanta the audio thread did not render.
async function scaricaAscolto(pagina, dove, primo_tasto) {
  const info = await pagina.evaluate((tasto) => {
    const b = window.tasto.ascoltati();
    let primo = 0;
    const salti = [];
    for (let i = 1; i < b.length; i++) {
      const atteso = b[i - 1].frame + b[i - 1].campioni.length;
      if (b[i].frame === atteso) continue;
      if (b[i].frame / 48000 < tasto) primo = i;
      else salti.push({ blocco: i, frame: b[i].frame, atteso });
    }
    window.__ascolto = b.slice(primo);
    return { primo_frame: b.length ? b[primo].frame : null, blocchi: b.length - primo, salti };
  }, primo_tasto);
  const [d] = await Promise.all([pagina.waitForEvent("download"), pagina.evaluate(() => {
    const blocchi = window.__ascolto;
    const n = blocchi.reduce((s, b) => s + b.campioni.length, 0);
    const testa = new DataView(new ArrayBuffer(44));
    const scrivi = (o, t) => { for (let i = 0; i < 4; i++) testa.setUint8(o + i, t.charCodeAt(i)); };
    scrivi(0, "RIFF"); testa.setUint32(4, 36 + 4 * n, true); scrivi(8, "WAVE"); scrivi(12, "fmt ");
    testa.setUint32(16, 16, true); testa.setUint16(20, 3, true); testa.setUint16(22, 1, true);
    testa.setUint32(24, 48000, true); testa.setUint32(28, 48000 * 4, true); testa.setUint16(32, 4, true);
    testa.setUint16(34, 32, true); scrivi(36, "data"); testa.setUint32(40, 4 * n, true);
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([testa, ...blocchi.map((b) => b.campioni)], { type: "audio/wav" }));
    a.download = "ascolto.wav";
    document.body.append(a);
    a.click();
  })]);
  await d.saveAs(dove);
  return info;
}

async function carica(b, url) {
  const contesto = await b.newContext();
  const pagina = await contesto.newPage();
  if (opzioni.rallenta) {
    const cdp = await contesto.newCDPSession(pagina);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: opzioni.rallenta });
  }
  const tempi = [];
  tempi.push(await caricaFinoAlPrompt(pagina, url));
  await pagina.evaluate(() => navigator.serviceWorker.ready);
  for (let i = 0; i < 2; i++) {
    await pagina.goto("about:blank");
    tempi.push(await caricaFinoAlPrompt(pagina, url));
  }
  const isolata = await pagina.evaluate(() => crossOriginIsolated);
  // Offline: the server is not asked at all.
  await contesto.setOffline(true);
  await pagina.goto("about:blank");
  let fuori_linea = null;
  try { fuori_linea = await caricaFinoAlPrompt(pagina, url); } catch (e) { fuori_linea = null; }
  const schermo = await pagina.evaluate(() => window.tasto ? window.tasto.schermo() : "");
  await contesto.close();
  return { tempi_ms: tempi, isolata, fuori_linea_ms: fuori_linea, schermo_fuori_linea: schermo };
}

async function sessione(b, url) {
  const contesto = await b.newContext({ acceptDownloads: true });
  const pagina = await contesto.newPage();
  const errori = [];
  pagina.on("pageerror", (e) => errori.push(e.message));
  await pagina.goto(url + "?ferma");
  await pagina.waitForFunction(() => window.tasto !== undefined);
  if (opzioni.rallenta) {
    const cdp = await contesto.newCDPSession(pagina);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: opzioni.rallenta });
  }
  await pagina.evaluate((o) => {
    window.tasto.ascolta(true);
    window.__fine = window.tasto.avvia({
      vpm: o.vpm || 20, effettiva: String(o.effettiva || o.vpm || 20), materia: "esempio",
      esempio: "lettere5.txt", modo: "tasto", registra: true, traccia: true,
      ora: o.ora || "2026-01-05T09:00:00", chip: o.chip || "fm",
    }).then((c) => { window.__stato = c; });
  }, opzioni);
  await attendiPrompt(pagina);
  await pagina.click("#terminale");
  // Once the worklet has played the tone's end: the program, ahead of it, waits for the key.
  const finoAlSilenzio = () => pagina.waitForFunction((soglia) => {
    const b = window.tasto.ascoltati();
    if (window.__visti === undefined) window.__visti = { i: 0, ultimo: -1, suonato: false };
    const v = window.__visti;
    for (; v.i < b.length; v.i++) {
      const c = b[v.i].campioni;
      for (let k = 0; k < c.length; k++) if (Math.abs(c[k]) > 1e-3) { v.ultimo = b[v.i].frame + k; v.suonato = true; }
    }
    if (!v.suonato || b.length === 0) return false;
    const fine = b[b.length - 1].frame + b[b.length - 1].campioni.length;
    if (fine - v.ultimo < soglia * 48000) return false;
    v.suonato = false;
    return true;
  }, 0.6, { timeout: 60000, polling: 50 });
  // The page's processes' CPU time (the program's threads, the worklet's, the page's own), as
  // the browser counts it.
  const cdpBrowser = await b.newBrowserCDPSession();
  const cpu = async () => (await cdpBrowser.send("SystemInfo.getProcessInfo")).processInfo
    .filter((p) => p.type === "renderer").reduce((s, p) => s + p.cpuTime, 0);
  const cpu_prima = await cpu();
  const inizio = Date.now();
  const gruppi = opzioni.gruppi || 1000;
  const secondi = opzioni.secondi || 0;
  let n = 0;
  for (; n < gruppi && (secondi === 0 || Date.now() - inizio < secondi * 1000); n++) {
    await pagina.keyboard.press("a");
    await finoAlSilenzio();
  }
  const cpu_s = (await cpu()) - cpu_prima;
  const durata_s = (Date.now() - inizio) / 1000;
  const sottoflussi = await pagina.evaluate(() => window.tasto.sottoflussi());
  const canale = await pagina.evaluate(() => {
    const m = window.tasto.__modulo();
    return Array.from(new Int32Array(m.wasmMemory.buffer, m._tasto_web_canale(), 8));
  });
  const schermo_prima = await pagina.evaluate(() => window.tasto.schermo());
  const tasti = await pagina.evaluate(() => window.tasto.tasti());
  const audio = await pagina.evaluate(() => {
    const a = window.tasto.audio();
    return a ? { rate: a.ctx.sampleRate, base: a.ctx.baseLatency, uscita: a.ctx.outputLatency } : null;
  });
  const fine_tasti = await pagina.evaluate(() => window.tasto.audio().ctx.currentTime);
  await pagina.keyboard.press("n");
  await pagina.waitForFunction(() => window.__stato !== undefined, null, { timeout: 60000 });
  const stato = await pagina.evaluate(() => window.__stato);
  // The worklet's calls that found the ring short, on the context's clock, before the last key
  // (after it the run closes, and the ring runs dry as it should).
  const corte = await pagina.evaluate((f) => window.tasto.corte().map((c) => c.corta / 48000).filter((t) => t < f), fine_tasti);
  const ascolto = await scaricaAscolto(pagina, path.join(uscita, "ascolto.wav"), tasti.length ? tasti[0].contesto : 0);
  await scaricaLink(pagina, "sessione.wav", path.join(uscita, "sessione.wav"));
  await scaricaLink(pagina, "traccia.txt", path.join(uscita, "traccia.txt"));
  const schermo = await pagina.evaluate(() => window.tasto.schermo());
  fs.writeFileSync(path.join(uscita, "schermo.txt"), schermo);
  await contesto.close();
  return {
    stato, gruppi_battuti: n, stampati: gruppiSulloSchermo(schermo), sottoflussi, tasti, audio,
    tasti_contesto: tasti.map((t) => t.contesto), salti: ascolto.salti.length, canale, corte,
    cpu_ms_al_secondo: 1000 * cpu_s / durata_s,
    ascolto, errori, secondi: (Date.now() - inizio) / 1000, schermo_prima_della_fine: schermo_prima.length,
  };
}

async function tubo(b, url) {
  const contesto = await b.newContext();
  const pagina = await contesto.newPage();
  await pagina.goto(url + "?ferma");
  await pagina.waitForFunction(() => window.tasto !== undefined);
  if (opzioni.rallenta) {
    const cdp = await contesto.newCDPSession(pagina);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: opzioni.rallenta });
  }
  const t0 = Date.now();
  const r = await pagina.evaluate(async (o) => {
    const file = {};
    for (const e of o.esempi || []) await window.tasto.esempio(e);
    let schermo = "";
    const dimensioni = {};
    const stato = await window.tasto.esegui(o.argomenti, new TextEncoder().encode(o.tasti), (FS) => {
      for (const f of o.file || []) file[f] = Array.from(FS.readFile(f));
      for (const f of o.misura || []) dimensioni[f] = FS.stat(f).size;
    });
    schermo = window.tasto.schermo();
    return { stato, file, schermo, dimensioni };
  }, opzioni);
  const secondi = (Date.now() - t0) / 1000;
  for (const [f, byte] of Object.entries(r.file)) fs.writeFileSync(path.join(uscita, path.basename(f)), Buffer.from(byte));
  await contesto.close();
  return { stato: r.stato, schermo: r.schermo, file: Object.keys(r.file), secondi, dimensioni: r.dimensioni };
}

async function copia(b, url) {
  const contesto = await b.newContext({ acceptDownloads: true });
  const pagina = await contesto.newPage();
  await pagina.goto(url + "?ferma");
  await pagina.waitForFunction(() => window.tasto !== undefined);
  await pagina.evaluate(() => {
    window.__fine = window.tasto.avvia({ vpm: 20, effettiva: "20", materia: "koch", koch: 3, modo: "copia", registra: false })
      .then((c) => { window.__stato = c; });
  });
  await attendiPrompt(pagina);
  const riga = await pagina.evaluate(() => document.getElementById("riga").textContent);
  await pagina.click("#terminale");
  await pagina.keyboard.press("a");
  // The copy line opens once the group has sounded.
  await pagina.waitForFunction(() => /^001 /m.test(window.tasto.schermo()), null, { timeout: 30000 });
  await dorme(200);
  await pagina.keyboard.type("kmr");
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => /in tutto/.test(window.tasto.schermo()), null, { timeout: 30000 });
  await pagina.keyboard.type("n");
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => window.__stato !== undefined, null, { timeout: 30000 });
  const schermo = await pagina.evaluate(() => window.tasto.schermo());
  const prima = await pagina.evaluate(() => window.tasto.diario());
  await pagina.reload();
  await pagina.waitForFunction(() => window.tasto !== undefined);
  const dopo = await pagina.evaluate(() => window.tasto.diario());
  await pagina.evaluate(() => window.tasto.progressi());
  await pagina.waitForFunction(() => document.getElementById("resoconto").textContent.length > 0);
  const progressi = await pagina.evaluate(() => document.getElementById("resoconto").textContent);
  const [d] = await Promise.all([pagina.waitForEvent("download"), pagina.click("#esporta")]);
  const esportato = path.join(uscita, "copia.tsv");
  await d.saveAs(esportato);
  await contesto.close();
  return { riga, schermo, diario_prima: prima, diario_dopo: dopo, progressi, esportato: fs.readFileSync(esportato, "utf8") };
}

async function registrata(b, url) {
  const contesto = await b.newContext({ acceptDownloads: true });
  const pagina = await contesto.newPage();
  await pagina.goto(url + "?ferma");
  await pagina.waitForFunction(() => window.tasto !== undefined);
  // The learner's own reference file, as the form uploads it.
  if (opzioni.file) await pagina.setInputFiles("#file", opzioni.file);
  const stato = await pagina.evaluate((o) => window.tasto.avvia(Object.assign({
    vpm: 20, effettiva: "20", materia: "koch", koch: 5, modo: "registrata", gruppi: 3,
  }, o.file ? { materia: "file" } : {})), opzioni);
  const riga = await pagina.evaluate(() => document.getElementById("riga").textContent);
  const nome = await scaricaLink(pagina, "lezione.wav", path.join(uscita, "lezione.wav"));
  const schermo = await pagina.evaluate(() => window.tasto.schermo());
  await contesto.close();
  return { stato, riga, nome, schermo };
}

// For the C++ checks, riassunto.txt: a name and a value a line, a list as the name repeated, an
// object's fields as name_field; a text of more lines in a file of its own, NAME.txt.
function riassumi(esito) {
  const righe = [];
  const valore = (v) => (typeof v === "boolean" ? (v ? 1 : 0) : v === null ? -1 : v);
  const uno = (k, v) => {
    if (typeof v === "string" && v.includes("\n")) fs.writeFileSync(path.join(uscita, k + ".txt"), v);
    else if (Array.isArray(v)) { for (const x of v) if (typeof x !== "object" || x === null) righe.push(`${k} ${valore(x)}`); }
    else if (typeof v === "object" && v !== null) { for (const [k2, v2] of Object.entries(v)) if (typeof v2 !== "object") uno(k + "_" + k2, v2); }
    else righe.push(`${k} ${valore(v)}`);
  };
  for (const [k, v] of Object.entries(esito)) uno(k, v);
  fs.writeFileSync(path.join(uscita, "riassunto.txt"), righe.join("\n") + "\n");
}

(async () => {
  const s = await server();
  const b = await browser();
  let esito;
  try {
    const scenari = { carica, sessione, tubo, copia, registrata };
    if (!scenari[scenario]) throw new Error("scenario sconosciuto: " + scenario);
    esito = await scenari[scenario](b, s.url);
    esito.chromium = b.version();
  } finally {
    await b.close();
    s.processo.kill();
  }
  riassumi(esito);
  process.stdout.write(JSON.stringify(esito) + "\n");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
