// Offline after the first load: every file of the page is kept in a cache named after the build
// (the build writes its fingerprint below), answered from there first, the network asked only
// for what the cache lacks. Every answer carries the two headers of cross-origin isolation, so
// the page gets its SharedArrayBuffer also from a host that does not send them.
"use strict";

const VERSIONE = "@VERSIONE@";
const CACHE = "tasto-" + VERSIONE;
const FILE = ["./", "index.html", "app.js", "stile.css", "worklet.js", "tasto.js", "tasto.wasm",
  "tasto.worker.js", "lezione.js", "lezione.wasm", "vendor/xterm.js", "vendor/xterm.css",
  "tasto.webmanifest", "esempi/lettere5.txt", "esempi/cifre5.txt", "esempi/misto5.txt",
  "esempi/lezione_kmr.txt", "esempi/parole_it.txt"];

self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILE)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (e) => {
  e.waitUntil(caches.keys()
    .then((nomi) => Promise.all(nomi.filter((n) => n.startsWith("tasto-") && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

function isolata(r) {
  if (r.status === 0) return r;
  const h = new Headers(r.headers);
  h.set("Cross-Origin-Opener-Policy", "same-origin");
  h.set("Cross-Origin-Embedder-Policy", "require-corp");
  h.set("Cross-Origin-Resource-Policy", "same-origin");
  return new Response(r.body, { status: r.status, statusText: r.statusText, headers: h });
}

self.addEventListener("fetch", (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== "GET" || url.origin !== self.location.origin) return;
  e.respondWith(caches.open(CACHE).then((c) =>
    c.match(e.request, { ignoreSearch: true }).then((r) => r || fetch(e.request).then((n) => {
      if (n.ok) c.put(e.request, n.clone());
      return n;
    }))).then(isolata));
});
