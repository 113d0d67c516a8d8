// The site's server as a stranger on the internet meets it: paths out of the
// folder and links out of it, other methods, broken downloads under a small
// descriptor limit, the headers the budget and the pages rely on.
//
//   node --test tests/web/serve_test.mjs
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import zlib from "node:zlib";

import { CONTENT_SECURITY_POLICY } from "../../platform/web/serve.mjs";
import { sourceDir } from "./browser.mjs";

const serveScript = path.join(sourceDir, "platform/web/serve.mjs");

// A small site of its own, with a file outside it that links point to.
const dir = mkdtempSync(path.join(tmpdir(), "yard-serve-"));
const site = path.join(dir, "site");
const big = Buffer.alloc(2 << 20, "Boltyard ");
mkdirSync(path.join(site, "sub"), { recursive: true });
writeFileSync(path.join(dir, "outside.txt"), "secret\n");
writeFileSync(path.join(site, "index.html"), "<!doctype html><title>x</title>\n");
writeFileSync(path.join(site, "big.js"), big);
writeFileSync(path.join(site, "big.js.br"), zlib.brotliCompressSync(big));
writeFileSync(path.join(site, "big.js.gz"), zlib.gzipSync(big));
writeFileSync(path.join(site, "stale.css"), "new {}\n");
writeFileSync(path.join(site, "stale.css.gz"), zlib.gzipSync("old {}\n"));
utimesSync(path.join(site, "stale.css.gz"), new Date(2000, 1, 1), new Date(2000, 1, 1));
writeFileSync(path.join(site, "app.0123abcd.js"), "1;\n");
writeFileSync(path.join(site, "unreadable.js"), "2;\n");
chmodSync(path.join(site, "unreadable.js"), 0);
symlinkSync(path.join(dir, "outside.txt"), path.join(site, "link.txt"));
symlinkSync(dir, path.join(site, "sub", "up"));

// The server as `./yard web` runs it, in a process of its own, so a crash
// shows as its exit, under a descriptor limit a leak would soon reach.
function startServer(fdLimit = 64, script = serveScript) {
  const child = spawn("sh", ["-c", `ulimit -n ${fdLimit} && exec "$0" "$@"`, process.execPath, script, site, "--port", "0"],
    { stdio: ["ignore", "pipe", "pipe"] });
  let out = "", err = "";
  child.stderr.on("data", (d) => { err += d; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, err })));
  const port = new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
    exited.then((e) => reject(new Error(`the server exited (${e.code ?? e.signal}): ${e.err}`)));
  });
  return { child, port, exited, stderr: () => err };
}

function get(port, urlPath, { method = "GET", headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path: urlPath, method, headers }, (res) => {
      const parts = [];
      res.on("data", (d) => parts.push(d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end();
  });
}

// Asks for the large file and hangs up as soon as its answer begins.
function abortedDownload(port) {
  return new Promise((resolve) => {
    const req = request({ host: "127.0.0.1", port, path: "/big.js", agent: false }, (res) => {
      res.destroy();
      resolve(res.statusCode);
    });
    req.on("error", () => resolve(0));
    req.end();
  });
}

let server;
before(async () => {
  server = startServer();
  await server.port;
});
after(() => {
  server?.child.kill();
  rmSync(dir, { recursive: true, force: true });
});

test("only the site's own files are served, whatever the path or the links say", async () => {
  const port = await server.port;
  const cases = [
    ["/", 200],
    ["/index.html", 200],
    ["/../outside.txt", 404],
    ["/%2e%2e/outside.txt", 404],
    ["/sub/..%2f..%2foutside.txt", 404],
    ["/link.txt", 404],
    ["/sub/up/outside.txt", 404],
    ["/sub/", 404],
    ["/index.html%00.txt", 404],
    ["/%E0%A4%A", 400],
    ["//index.html", 200],
    ["/missing.html", 404],
  ];
  for (const [urlPath, status] of cases) {
    const res = await get(port, urlPath);
    assert.equal(res.status, status, `${urlPath}`);
    assert.ok(!res.body.includes("secret"), `${urlPath} serves the file outside`);
  }
});

test("methods other than GET and HEAD are refused; HEAD sends no body", async () => {
  const port = await server.port;
  for (const method of ["POST", "PUT", "DELETE", "TRACE", "PATCH", "OPTIONS"]) {
    const res = await get(port, "/index.html", { method });
    assert.equal(res.status, 405, method);
    assert.equal(res.headers.allow, "GET, HEAD");
  }
  const head = await get(port, "/index.html", { method: "HEAD" });
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.equal(head.headers["content-length"], String(readFileSync(path.join(site, "index.html")).length));
});

test("aborted downloads close their files: the server outlives many under a small limit", async () => {
  const port = await server.port;
  for (let round = 0; round < 10; round++) {
    const statuses = await Promise.all(Array.from({ length: 20 }, () => abortedDownload(port)));
    assert.ok(statuses.every((s) => s === 200), `round ${round}: ${statuses}`);
  }
  const res = await get(port, "/big.js");
  assert.equal(res.status, 200);
  assert.equal(Buffer.compare(res.body, big), 0);
  assert.equal(server.child.exitCode, null, server.stderr());
});

test("a file that cannot be read answers 500 and the server goes on", async (t) => {
  let readable = true;
  try {
    readFileSync(path.join(site, "unreadable.js"));
  } catch {
    readable = false;
  }
  // Whoever may read every file (root) cannot see this fault.
  if (readable) return t.skip("this user reads even files made unreadable (root)");
  const port = await server.port;
  assert.equal((await get(port, "/unreadable.js")).status, 500);
  assert.equal((await get(port, "/index.html")).status, 200);
});

test("compressed copies by the browser's Accept-Encoding, with validators and caching by name", async () => {
  const port = await server.port;
  const plain = big;
  const cases = [
    { accept: "gzip, deflate, br", encoding: "br", decode: zlib.brotliDecompressSync },
    { accept: "gzip", encoding: "gzip", decode: zlib.gunzipSync },
    { accept: "br;q=0, gzip;q=0.5", encoding: "gzip", decode: zlib.gunzipSync },
    { accept: "", encoding: undefined, decode: (b) => b },
    { accept: "identity", encoding: undefined, decode: (b) => b },
  ];
  const tags = new Set();
  for (const c of cases) {
    const res = await get(port, "/big.js", { headers: { "Accept-Encoding": c.accept } });
    assert.equal(res.status, 200);
    assert.equal(res.headers["content-encoding"], c.encoding, c.accept);
    assert.equal(res.headers.vary, "Accept-Encoding, Sec-Fetch-Dest");
    assert.equal(res.headers["cache-control"], "no-cache");
    assert.equal(Number(res.headers["content-length"]), res.body.length);
    assert.equal(Buffer.compare(c.decode(res.body), plain), 0, c.accept);
    assert.equal(res.headers["x-content-type-options"], "nosniff");
    assert.match(res.headers["content-security-policy"], /script-src 'self'/);
    tags.add(res.headers.etag);
    const again = await get(port, "/big.js", { headers: { "Accept-Encoding": c.accept, "If-None-Match": res.headers.etag } });
    assert.equal(again.status, 304, c.accept);
    assert.equal(again.body.length, 0);
  }
  assert.equal(tags.size, 3, "each encoding has its own validator");

  const stale = await get(port, "/stale.css", { headers: { "Accept-Encoding": "gzip" } });
  assert.equal(stale.headers["content-encoding"], undefined, "a copy older than its file is not sent");
  assert.equal(stale.body.toString(), "new {}\n");

  const named = await get(port, "/app.0123abcd.js");
  assert.match(named.headers["cache-control"], /max-age=31536000, immutable/);
  const since = await get(port, "/index.html", { headers: { "If-Modified-Since": named.headers["last-modified"] } });
  assert.equal(since.status, 304);
});

test("the page's policies on what may become a page or a worker, not on the parts a page fetches", async () => {
  const port = await server.port;
  // [path, Sec-Fetch-Dest, the policies sent]
  const cases = [
    ["/index.html", "document", true],
    ["/index.html", "iframe", true],
    ["/big.js", "worker", true],
    ["/big.js", undefined, true],
    ["/big.js", "nonsense", true],
    ["/big.js", "script", false],
    ["/stale.css", "style", false],
    ["/app.0123abcd.js", "empty", false],
  ];
  for (const [file, dest, policies] of cases) {
    const res = await get(port, file, { headers: dest ? { "Sec-Fetch-Dest": dest } : {} });
    const what = `${file} as ${dest}`;
    assert.equal(res.status, 200, what);
    assert.equal(res.headers["x-content-type-options"], "nosniff", what);
    assert.equal(res.headers["content-security-policy"], policies ? CONTENT_SECURITY_POLICY : undefined, what);
    assert.equal(res.headers["referrer-policy"], policies ? "no-referrer" : undefined, what);
  }
});

test("a busy port is said plainly, with the way to choose another", async () => {
  const port = await server.port;
  const child = spawn(process.execPath, [serveScript, site, "--port", String(port)], { stdio: ["ignore", "pipe", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => { err += d; });
  const code = await new Promise((resolve) => child.on("exit", resolve));
  assert.equal(code, 1);
  assert.match(err, new RegExp(`Port ${port} is busy`));
  assert.match(err, /--port \d+/);
  assert.doesNotMatch(err, /\n\s+at /, "no stack trace");

  for (const [args, message] of [[["--listen", "nowhere"], /--listen wants ADDRESS:PORT/], [["--port", "99999"], /not a port number/]]) {
    const bad = spawn(process.execPath, [serveScript, site, ...args], { stdio: ["ignore", "pipe", "pipe"] });
    let text = "";
    bad.stderr.on("data", (d) => { text += d; });
    assert.equal(await new Promise((resolve) => bad.on("exit", resolve)), 2);
    assert.match(text, message);
  }
});

test("started through a symbolic link to the checkout, it serves", async () => {
  // As a deployment's `current` link to the release it runs.
  const current = path.join(dir, "current");
  symlinkSync(sourceDir, current);
  const linked = startServer(64, path.join(current, "platform/web/serve.mjs"));
  try {
    const outcome = await Promise.race([linked.port, linked.exited.then((e) => ({ exited: e }))]);
    assert.equal(typeof outcome, "number", `the server exited (${JSON.stringify(outcome.exited)}) instead of serving`);
    assert.equal((await get(outcome, "/index.html")).status, 200);
  } finally {
    linked.child.kill();
  }
});
