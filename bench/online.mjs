// Online play's figures, each with its budget, through the real pages in
// headless Chromium and the real relay: what a visit to the site transfers,
// the bytes a second a guest receives, a guest's key to its own canvas (on
// the loopback address and with 100 ms one-way added by the relay), the
// fairness of "even delay", and the relay's cost for 200 rooms replaying a
// recorded match. Prints the machine's load beside them.
//
//   node bench/online.mjs SITE_DIR [--trials N]
//
// Needs the tests' and the server's npm packages (tests/web/npm_ci.sh) and Chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { serve } from "../platform/web/serve.mjs";
import { WebSocket } from "../platform/web/relay.mjs";
import { launchBrowser } from "../tests/web/browser.mjs";

const args = process.argv.slice(2);
const site = args[0];
if (!site) {
  console.error("usage: node bench/online.mjs SITE_DIR [--trials N]");
  process.exit(2);
}
const trialsAt = args.indexOf("--trials");
const TRIALS = trialsAt >= 0 ? Number(args[trialsAt + 1]) : 30;
const FRAME_MS = 25;
const ROOMS = 200;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const fmt = (v, d = 1) => v.toFixed(d);
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(" ");
const results = [];
let failed = false;
function budget(label, ok, shown) {
  results.push(`  ${ok ? "PASS" : "FAIL"}  ${label}: ${shown} (load ${load()})`);
  if (!ok) failed = true;
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

console.log(`Online play (${site}), headless Chromium, ${os.cpus().length} CPUs, load average ${load()}`);
const browser = await launchBrowser();

const showing = (tab, text) =>
  tab.waitForFunction((t) => YardPage.screenText().some((l) => l.includes(t)), text, { polling: "raf", timeout: 20000 });

// --- what a visit transfers, as the server sends it -----------------------
{
  const server = await serve(site, 0);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext();
  const visit = async () => {
    const sizes = [];
    const onResponse = (r) => sizes.push(r.request().sizes());
    context.on("response", onResponse);
    const tab = await context.newPage();
    await tab.goto(base + "game.html");
    await showing(tab, "1) The Game");
    context.off("response", onResponse);
    await tab.close();
    const all = await Promise.all(sizes);
    const bodies = all.reduce((a, s) => a + s.responseBodySize, 0);
    return { total: bodies + all.reduce((a, s) => a + s.responseHeadersSize, 0), bodies, count: all.length };
  };
  const first = await visit();
  const second = await visit();
  console.log(`  game page transferred, headers and bodies: first visit ${first.total} bytes, second ${second.total} bytes ` +
    `(${second.bodies} of them bodies, ${second.count} answers)`);
  budget("first visit to the game page under 120 KB transferred", first.total < 120 * 1000, `${fmt(first.total / 1000)} kB`);
  budget("second visit transfers only what changed (nothing did: no bodies)", second.bodies === 0, `${second.bodies} body bytes`);
  await context.close();
  server.close();
}

// --- a host's and a guest's page in a match --------------------------------

async function pair(delayMs) {
  const server = await serve(site, 0, "127.0.0.1", { relay: { delayMs } });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const host = await (await browser.newContext()).newPage();
  await host.goto(base + "game.html");
  await showing(host, "1) The Game");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const links = await host.evaluate(() => YardPage.links());
  const guest = await (await browser.newContext()).newPage();
  await guest.goto(links.play);
  await showing(guest, "1) The Game");
  await guest.evaluate(() => {
    // The moment of each press, on a clock both pages share.
    document.addEventListener("keydown", () => { window.pressedAt = performance.timeOrigin + performance.now(); }, true);
  });
  for (const k of ["1", "1", "Enter"]) {
    await guest.keyboard.press(k);
    await pause(100 + delayMs * 2);
  }
  await showing(guest, "P1 Health");
  await host.waitForFunction(() => /round trip \d+ ms/.test(document.getElementById("online-status").textContent));
  const close = async () => {
    await host.context().close();
    await guest.context().close();
    server.close();
  };
  return { server, host, guest, close, id: links.play.split("=")[1], port: server.address().port };
}

// Presses `key` on `from` and waits for the next picture on `on`; the time
// from the press to that picture on a clock both pages share.
async function keyToPicture(from, on, key) {
  const before = await on.evaluate(() => YardPage.stats.lastDrawAt);
  await from.keyboard.press(key);
  const pressedAt = await from.evaluate(() => window.pressedAt ?? null);
  try {
    await on.waitForFunction((t) => YardPage.stats.lastDrawAt > t, before, { polling: "raf", timeout: 3000 });
  } catch {
    return null;  // the move was blocked: nothing to show
  }
  const drawnAt = await on.evaluate(() => performance.timeOrigin + YardPage.stats.lastDrawAt);
  return { pressedAt, drawnAt, ms: drawnAt - pressedAt };
}

async function pressTimes(tab) {
  await tab.evaluate(() => {
    document.addEventListener("keydown", () => { window.pressedAt = performance.timeOrigin + performance.now(); }, true);
  });
}

// Player 1 (the guest) steps left and right; each press moves it, so each
// shows in the next picture.
async function guestTrials(p, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const t = await keyToPicture(p.guest, p.guest, i % 2 ? "ArrowRight" : "ArrowLeft");
    if (t) out.push(t.ms);
    await pause(80 + ((i * 37) % 90));
  }
  return out;
}

let recorded = [];  // [ms since start, message] of a match with bullets, as a watcher gets it
{
  const p = await pair(0);
  const loop = await guestTrials(p, TRIALS);
  const m = median(loop);
  console.log(`  guest's key to the guest's canvas, loopback: median ${fmt(m)} ms, max ${fmt(Math.max(...loop))} ms (${loop.length} presses)`);
  budget("guest's key to its canvas, loopback: median within 2 frames (50 ms)", m <= 2 * FRAME_MS, `${fmt(m)} ms`);

  // Bullets flying: both players fire up and down, into the walls, for 10 s.
  const recorder = new WebSocket(`ws://127.0.0.1:${p.port}/relay?watch=${p.id}`);
  const t0 = Date.now();
  recorder.on("message", (data, binary) => { if (binary) recorded.push([Date.now() - t0, Buffer.from(data)]); });
  await new Promise((r) => recorder.on("open", r));
  await pause(500);
  const sentBefore = p.server.relay.stats().bytesOut.guest;
  const started = Date.now();
  for (let i = 0; Date.now() - started < 10000; i++) {
    await p.guest.keyboard.press(i % 2 ? "p" : ";");
    if (i % 3 === 0) await p.host.keyboard.press(i % 2 ? "w" : "s");
    await pause(120);
  }
  const seconds = (Date.now() - started) / 1000;
  const perSecond = (p.server.relay.stats().bytesOut.guest - sentBefore) / seconds;
  recorder.close();
  recorded = recorded.filter(([t]) => t >= 500);
  console.log(`  relay to guest with bullets flying: ${fmt(perSecond)} bytes/s over ${fmt(seconds)} s (${recorded.length} pictures)`);
  budget("bytes a second from the relay to a guest, bullets flying, under 2 KB/s", perSecond < 2000, `${fmt(perSecond / 1000, 2)} kB/s`);
  await p.close();
}

{
  const p = await pair(100);
  const slow = await guestTrials(p, Math.max(10, TRIALS / 2));
  const rtt = await p.guest.evaluate(() => Number(/round trip (\d+) ms/.exec(document.getElementById("online-status").textContent)?.[1]));
  const m = median(slow);
  console.log(`  the same with 100 ms one-way added: median ${fmt(m)} ms, max ${fmt(Math.max(...slow))} ms, round trip shown ${rtt} ms`);
  budget("with 100 ms one-way: median within one round trip + 1 frame", m <= rtt + FRAME_MS, `${fmt(m)} ms (round trip ${rtt} ms)`);

  // Even delay: each player's key to the host's canvas, where the rules run.
  await pressTimes(p.host);
  const fairness = async () => {
    const hostKeys = [], guestKeys = [];
    for (let i = 0; i < Math.max(10, TRIALS / 2); i++) {
      const h = await keyToPicture(p.host, p.host, i % 2 ? "f" : "h");
      if (h) hostKeys.push(h.ms);
      await pause(60 + ((i * 31) % 70));
      const g = await keyToPicture(p.guest, p.host, i % 2 ? "ArrowRight" : "ArrowLeft");
      if (g) guestKeys.push(g.ms);
      await pause(60 + ((i * 43) % 70));
    }
    return { host: median(hostKeys), guest: median(guestKeys) };
  };
  const off = await fairness();
  await p.host.check("#online-even");
  await p.host.locator("#canvas").focus();
  const on = await fairness();
  console.log(`  key to the host's canvas, 100 ms one-way: even delay off: host ${fmt(off.host)} ms, guest ${fmt(off.guest)} ms; ` +
    `on: host ${fmt(on.host)} ms, guest ${fmt(on.guest)} ms`);
  budget("even delay on: host's key to effect minus guest's, median within 1 frame", Math.abs(on.host - on.guest) <= FRAME_MS,
    `${fmt(on.host - on.guest)} ms (off: ${fmt(off.host - off.guest)} ms)`);
  await p.close();
}
await browser.close();

// --- the relay alone: 200 rooms replaying the recorded match ----------------
{
  const empty = mkdtempSync(path.join(os.tmpdir(), "yard-relay-"));
  const child = spawn(process.execPath, [path.resolve(path.dirname(new URL(import.meta.url).pathname), "../platform/web/serve.mjs"), empty, "--port", "0"],
    { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
  });
  const proc = (field) => readFileSync(`/proc/${child.pid}/${field}`, "utf8");
  const cpuTicks = () => {
    const f = proc("stat").split(") ")[1].split(" ");
    return Number(f[11]) + Number(f[12]);
  };
  const rssKb = () => Number(/VmRSS:\s+(\d+)/.exec(proc("status"))[1]);
  const open = (query) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/relay?${query}`);
    ws.on("error", reject);
    // The room's id may come in the same packet as the upgrade's answer.
    ws.room = new Promise((resolveRoom) => {
      ws.on("message", (data, binary) => {
        if (binary) return;
        const m = JSON.parse(data.toString());
        if (m.t === "room") resolveRoom(m.id);
      });
    });
    ws.on("open", () => resolve(ws));
  });
  await pause(300);
  const rssBefore = rssKb();
  const clients = [];
  const span = recorded.length ? recorded[recorded.length - 1][0] - recorded[0][0] + 25 : 1000;
  const base = recorded.length ? recorded[0][0] : 0;
  const timers = [];
  for (let r = 0; r < ROOMS; r++) {
    const host = await open("new");
    const id = await host.room;
    const guest = await open(`play=${id}`);
    clients.push(host, guest);
    // The recorded pictures again and again, each room at its own offset.
    const offset = (r * 37) % span;
    let i = 0;
    const next = () => {
      if (host.readyState !== WebSocket.OPEN || !recorded.length) return;
      host.send(recorded[i][1]);
      const now = recorded[i][0];
      i = (i + 1) % recorded.length;
      const wait = i === 0 ? 25 : recorded[i][0] - now;
      timers.push(setTimeout(next, wait));
    };
    timers.push(setTimeout(next, offset));
    // The guest's keys, about as often as in the recording.
    timers.push(setInterval(() => { if (guest.readyState === WebSocket.OPEN) guest.send(Buffer.from([4, 0x6c, 0])); }, 150));
  }
  await pause(2000);
  const t0 = Date.now(), c0 = cpuTicks();
  await pause(10000);
  const share = ((cpuTicks() - c0) / 100) / ((Date.now() - t0) / 1000);
  const perRoom = ((rssKb() - rssBefore) * 1024) / ROOMS;
  console.log(`  relay, ${ROOMS} rooms replaying ${recorded.length} recorded pictures over ${fmt(span / 1000)} s each, a guest each: ` +
    `${fmt(share * 100, 2)}% of a core, ${fmt(perRoom / 1000)} kB a room (resident memory, ${rssBefore} kB before)`);
  budget(`relay, ${ROOMS} rooms with a match each: under 5% of a core`, share < 0.05, `${fmt(share * 100, 2)}%`);
  budget(`relay, ${ROOMS} rooms: under 100 KB a room`, perRoom < 100 * 1000, `${fmt(perRoom / 1000)} kB`);
  for (const t of timers) clearTimeout(t);
  for (const c of clients) c.terminate();
  child.kill();
  rmSync(empty, { recursive: true, force: true });
}

console.log(`Budgets (load average now ${load()}):`);
for (const r of results) console.log(r);
process.exit(failed ? 1 : 0);
