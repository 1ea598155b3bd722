// The page's own server, for localhost: the built page as static files, with the two headers
// that make it cross-origin isolated (the program's threads share a SharedArrayBuffer, which a
// browser gives only to such a page). Any host serving the page must send them too:
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
//
//   node servi.mjs CARTELLA [PORTA]     (PORTA 0: any free one; the address goes to stdout)
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";

const cartella = resolve(process.argv[2] ?? ".");
const porta = Number(process.argv[3] ?? 8420);
const tipi = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8", ".wasm": "application/wasm",
  ".txt": "text/plain; charset=ibm437", ".json": "application/json",
  ".webmanifest": "application/manifest+json",
};

const server = createServer(async (richiesta, risposta) => {
  const intestazioni = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    "Cache-Control": "no-cache",
  };
  try {
    let percorso = decodeURIComponent(new URL(richiesta.url, "http://localhost").pathname);
    percorso = normalize(join(cartella, percorso));
    if (!percorso.startsWith(cartella)) throw new Error("fuori");
    if ((await stat(percorso)).isDirectory()) percorso = join(percorso, "index.html");
    const dati = await readFile(percorso);
    risposta.writeHead(200, { ...intestazioni, "Content-Type": tipi[extname(percorso)] ?? "application/octet-stream" });
    risposta.end(richiesta.method === "HEAD" ? undefined : dati);
  } catch (e) {
    risposta.writeHead(404, { ...intestazioni, "Content-Type": "text/plain; charset=utf-8" });
    risposta.end("non trovato\n");
  }
});
server.listen(porta, "127.0.0.1", () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
