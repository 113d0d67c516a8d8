// Serves the built site over HTTP, and relays online matches between its
// pages (relay.mjs), on one port. Meant to face the internet behind a TLS
// reverse proxy, so every request is taken as hostile: nothing outside the
// folder is served (symbolic links included), only GET and HEAD, and no
// request, however broken, stops the server.
//
//   node serve.mjs FOLDER [--port PORT | --listen ADDRESS:PORT] [--relay-delay MS] [--trust-proxy ADDRESS]... [--turn FILE]
//
// PORT 0 takes any free port. Prints "Serving FOLDER on http://ADDRESS:PORT/"
// once it listens. --relay-delay holds every message to and from a guest or a
// watcher back by MS milliseconds (a far-away player, for tests and figures).
// --trust-proxy names a reverse proxy in front (its address as this server
// sees it): the caps for each client count the address it forwards in
// X-Forwarded-For instead of the proxy's own. --turn FILE gives the players'
// pages a TURN server (signal.mjs says what the file holds; it keeps the
// server's shared secret, so only its owner should read it).
import { constants, createReadStream, promises as fs, realpathSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { readTurnConfig } from "./signal.mjs";

export const DEFAULT_PORT = 8437;

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".dat": "application/octet-stream",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".txt": "text/plain; charset=utf-8",
};

// What the pages need and nothing more: their own scripts and WebAssembly, the
// relay on the same host, pictures made in the page.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self'",
  "img-src 'self' data: blob:",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join("; ");

const commonHeaders = {
  "X-Content-Type-Options": "nosniff",
  "Content-Security-Policy": CONTENT_SECURITY_POLICY,
  "Referrer-Policy": "no-referrer",
};
// What a browser fetches as a part of a page (Sec-Fetch-Dest), never as a
// page or a worker of its own: the policies above go unread on it, and cost
// a page's first visit a quarter of a kilobyte each. A request that says
// nothing of where it goes (another client, an older browser) has them all.
const partsOfAPage = new Set(["script", "style", "image", "font", "empty", "audio", "video", "track"]);
const headersFor = (req) => (partsOfAPage.has(req.headers["sec-fetch-dest"]) ? { "X-Content-Type-Options": "nosniff" } : commonHeaders);

// Precompressed copies made beside the files at build time, best first.
const encodings = [
  { name: "br", suffix: ".br" },
  { name: "gzip", suffix: ".gz" },
];

// Names that carry their content's hash (name.0123abcd.js) never change
// content, so browsers keep them a year; every other file is checked each
// visit and costs a 304 when unchanged.
const contentNamed = /\.[0-9a-f]{8,}\.[a-z0-9]+$/;

function accepted(header) {
  const out = new Map();
  for (const part of String(header || "").split(",")) {
    const [name, ...params] = part.trim().toLowerCase().split(";");
    if (!name) continue;
    let q = 1;
    for (const p of params) {
      const m = /^\s*q=([0-9.]+)\s*$/.exec(p);
      if (m) q = Number(m[1]);
    }
    out.set(name, Number.isFinite(q) ? q : 0);
  }
  return (name) => (out.has(name) ? out.get(name) : out.has("*") ? out.get("*") : 0) > 0;
}

function etagOf(st, encoding) {
  return `"${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}${encoding ? "-" + encoding : ""}"`;
}

function notModified(req, etag, st) {
  const match = req.headers["if-none-match"];
  if (match !== undefined) {
    return match.split(",").some((t) => {
      const tag = t.trim().replace(/^W\//, "");
      return tag === "*" || tag === etag;
    });
  }
  const since = Date.parse(req.headers["if-modified-since"] || "");
  return Number.isFinite(since) && Math.floor(st.mtimeMs / 1000) * 1000 <= since;
}

function answer(res, code, text, extra = {}) {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  const body = Buffer.from(text + "\n");
  res.writeHead(code, {
    ...commonHeaders,
    "Content-Type": "text/plain; charset=utf-8",
    "Content-Length": body.length,
    "Cache-Control": "no-store",
    ...extra,
  });
  res.end(res.req.method === "HEAD" ? undefined : body);
}

// The real path of a file of the site, or null when it is not one: missing,
// not a regular file, or (through a link anywhere on the way) outside it.
async function resolveInside(realRoot, file) {
  let real;
  try {
    real = await fs.realpath(file);
  } catch (err) {
    if (["ENOENT", "ENOTDIR", "ELOOP", "ENAMETOOLONG"].includes(err.code)) return null;
    throw err;
  }
  return real.startsWith(realRoot + path.sep) ? real : null;
}

// Opens a file and reads its size and time from the open descriptor, so what
// is sent is what was checked even if the file is replaced meanwhile.
async function openFile(file) {
  // Non-blocking: a named pipe put in the folder must not hold a thread.
  const handle = await fs.open(file, constants.O_RDONLY | constants.O_NONBLOCK);
  try {
    const st = await handle.stat();
    if (!st.isFile()) {
      await handle.close();
      return null;
    }
    return { handle, st };
  } catch (err) {
    await handle.close().catch(() => {});
    throw err;
  }
}

async function serveFile(req, res, realRoot) {
  let name;
  try {
    const raw = req.url.split(/[?#]/)[0];
    if (!raw.startsWith("/")) throw new Error("not a path");
    name = decodeURIComponent(raw);
  } catch {
    answer(res, 400, "Bad request");
    return;
  }
  if (name.includes("\0") || name.includes("\\")) {
    answer(res, 404, "Not found");
    return;
  }
  if (name.endsWith("/")) name += "index.html";
  const file = path.join(realRoot, path.normalize(name));
  const real = await resolveInside(realRoot, file);
  if (!real) {
    answer(res, 404, "Not found");
    return;
  }
  const ext = path.extname(real);
  const wants = accepted(req.headers["accept-encoding"]);
  let opened = null, encoding = null;
  for (const e of encodings) {
    if (!wants(e.name)) continue;
    const copy = await resolveInside(realRoot, real + e.suffix);
    if (!copy) continue;
    const o = await openFile(copy).catch(() => null);
    if (!o) continue;
    const original = await fs.stat(real).catch(() => null);
    // A copy older than its file is left over from an earlier build.
    if (original && o.st.mtimeMs >= original.mtimeMs) {
      opened = { ...o, st: { ...o.st, size: o.st.size, mtimeMs: original.mtimeMs, originalSize: original.size } };
      encoding = e.name;
      break;
    }
    await o.handle.close().catch(() => {});
  }
  if (!opened) opened = await openFile(real);
  if (!opened) {
    answer(res, 404, "Not found");
    return;
  }
  const { handle, st } = opened;
  const etag = etagOf({ size: st.originalSize ?? st.size, mtimeMs: st.mtimeMs }, encoding);
  const headers = {
    ...headersFor(req),
    "Content-Type": types[ext] || "application/octet-stream",
    ETag: etag,
    "Last-Modified": new Date(st.mtimeMs).toUTCString(),
    "Cache-Control": contentNamed.test(real) ? "public, max-age=31536000, immutable" : "no-cache",
    Vary: "Accept-Encoding, Sec-Fetch-Dest",
  };
  if (encoding) headers["Content-Encoding"] = encoding;
  if (notModified(req, etag, st)) {
    await handle.close().catch(() => {});
    // The browser keeps the other headers it has; these are what may change.
    res.writeHead(304, { ETag: etag, "Cache-Control": headers["Cache-Control"], Vary: headers.Vary }).end();
    return;
  }
  headers["Content-Length"] = st.size;
  if (req.method === "HEAD") {
    await handle.close().catch(() => {});
    res.writeHead(200, headers).end();
    return;
  }
  const stream = createReadStream(null, { fd: handle, autoClose: true });
  // Whichever way the download ends (done, aborted, failed) the file closes.
  res.on("close", () => stream.destroy());
  stream.on("error", (err) => {
    console.error(`serve: ${name}: ${err.message}`);
    answer(res, 500, "The file could not be read");
  });
  res.writeHead(200, headers);
  stream.pipe(res);
}

// What one server takes before it turns connections away: a slow client
// (one that sends its request a byte at a time) is let go after headerMs,
// and no one address holds more than perAddress connections, so a flood
// from one machine cannot shut others out. Many machines at once are a
// proxy's to stop (the README says how).
const connectionDefaults = { headerMs: 10000, requestMs: 30000, perAddress: 256, total: 16000, trustedProxies: [] };

export async function serve(folder, port = 0, host = "127.0.0.1", options = {}) {
  const realRoot = await fs.realpath(path.resolve(folder));
  const { attachRelay } = await import("./relay.mjs");
  const limits = { ...connectionDefaults, ...options.connections };
  const server = createServer({
    headersTimeout: limits.headerMs,
    requestTimeout: limits.requestMs,
    // How often those two are looked at (Node's own is every 30 s).
    connectionsCheckingInterval: Math.min(1000, limits.headerMs),
  }, (req, res) => {
    if (req.method !== "GET" && req.method !== "HEAD") {
      answer(res, 405, "Only GET and HEAD", { Allow: "GET, HEAD" });
      return;
    }
    serveFile(req, res, realRoot).catch((err) => {
      console.error(`serve: ${req.url}: ${err.message}`);
      answer(res, 500, "The server could not answer this request");
    });
  });
  server.maxConnections = limits.total;
  const open = new Map();  // address -> connections
  server.on("connection", (socket) => {
    const address = String(socket.remoteAddress || "").replace(/^::ffff:/, "");
    // A proxy in front speaks for everyone: the relay counts by the address it forwards.
    if (limits.trustedProxies.includes(address)) return;
    const count = (open.get(address) || 0) + 1;
    if (count > limits.perAddress) {
      socket.destroy();
      return;
    }
    open.set(address, count);
    socket.once("close", () => {
      const left = open.get(address) - 1;
      if (left > 0) open.set(address, left);
      else open.delete(address);
    });
  });
  server.relay = attachRelay(server, { trustedProxies: limits.trustedProxies, ...options.relay });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  // After it listens, a failure is one connection's, never the server's.
  server.on("error", (err) => console.error(`serve: ${err.message}`));
  return server;
}

// "ADDRESS:PORT", "[v6]:PORT" or ":PORT"; null when it is neither.
export function parseListen(text) {
  const m = /^(?:\[([0-9a-fA-F:.]+)\]|([^:[\]]*)):(\d{1,5})$/.exec(text);
  if (!m) return null;
  const port = Number(m[3]);
  if (port > 65535) return null;
  return { host: m[1] ?? (m[2] || "0.0.0.0"), port };
}

const usage = "usage: node serve.mjs FOLDER [--port PORT | --listen ADDRESS:PORT] [--relay-delay MS] [--trust-proxy ADDRESS]... [--turn FILE]";

function parseArguments(args) {
  const out = { folder: null, host: "127.0.0.1", port: DEFAULT_PORT, delay: 0, proxies: [] };
  const portOf = (text) => {
    if (!/^\d{1,5}$/.test(text || "") || Number(text) > 65535) throw new Error(`not a port number: ${text ?? "(none)"}`);
    return Number(text);
  };
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "--port") out.port = portOf(args[++i]);
    else if (a === "--listen") {
      const l = parseListen(args[++i] || "");
      if (!l) throw new Error(`--listen wants ADDRESS:PORT (for example 0.0.0.0:8437), not ${args[i] ?? "nothing"}`);
      Object.assign(out, l);
    } else if (a === "--relay-delay") {
      const ms = Number(args[++i]);
      if (!Number.isInteger(ms) || ms < 0 || ms > 10000) throw new Error("--relay-delay wants milliseconds, 0 to 10000");
      out.delay = ms;
    } else if (a === "--turn") {
      if (!args[i + 1]) throw new Error("--turn wants the TURN set-up's file");
      out.turn = readTurnConfig(args[++i]);
    } else if (a === "--trust-proxy") {
      const address = args[++i] || "";
      if (!/^[0-9a-fA-F:.]+$/.test(address)) throw new Error(`--trust-proxy wants the proxy's address (for example 127.0.0.1), not ${address || "nothing"}`);
      out.proxies.push(address.replace(/^::ffff:/, ""));
    } else if (a.startsWith("-")) throw new Error(`unknown option ${a}`);
    else if (!out.folder) out.folder = a;
    else out.port = portOf(a);
  }
  if (!out.folder) throw new Error("no folder to serve");
  return out;
}

function whyNotListening(err, host, port) {
  const where = `${host}:${port}`;
  switch (err.code) {
    case "EADDRINUSE":
      return `Port ${port} is busy: another program (perhaps another ./yard web) already listens on ${where}.\n` +
        `Stop it, or choose another port: ./yard web --port ${port === 65535 ? 8438 : port + 1}`;
    case "EACCES":
      return `Port ${port} needs privileges this user lacks; choose one above 1023: ./yard web --port 8437`;
    case "EADDRNOTAVAIL":
      return `${host} is not an address of this machine; --listen 0.0.0.0:${port} listens on all of them.`;
    case "ENOTFOUND":
    case "EAI_AGAIN":
      return `${host} is not an address this machine knows.`;
    default:
      return `Cannot listen on ${where}: ${err.message}`;
  }
}

// Node names this module by its real path; the command line may reach it
// through a link (a deployment's `current`), so the two are compared resolved.
function startedAsProgram() {
  if (!process.argv[1]) return false;
  try {
    return import.meta.url === pathToFileURL(realpathSync(process.argv[1])).href;
  } catch (_) {
    return false;
  }
}

if (startedAsProgram()) {
  let opts;
  try {
    opts = parseArguments(process.argv.slice(2));
  } catch (err) {
    console.error(`serve.mjs: ${err.message}\n${usage}`);
    process.exit(2);
  }
  let server;
  try {
    server = await serve(opts.folder, opts.port, opts.host, { relay: { delayMs: opts.delay, turn: opts.turn || null }, connections: { trustedProxies: opts.proxies } });
  } catch (err) {
    if (err.code === "ERR_MODULE_NOT_FOUND") {
      console.error(`serve.mjs: ${err.message}\nInstall the server's packages first: platform/web/npm_ci.sh`);
    } else if (err.syscall === "listen" || err.syscall === "getaddrinfo") {
      console.error(whyNotListening(err, opts.host, opts.port));
    } else {
      console.error(`serve.mjs: cannot serve ${opts.folder}: ${err.message}`);
    }
    process.exit(1);
  }
  const a = server.address();
  const shown = a.family === "IPv6" ? `[${a.address}]` : a.address;
  console.log(`Serving ${opts.folder} on http://${shown}:${a.port}/ (Ctrl+C stops)`);
  const stop = () => {
    server.relay.close("The relay is restarting.");
    server.close();
    setTimeout(() => process.exit(0), 500).unref();
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
