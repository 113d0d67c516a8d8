// Online play's figures, each with its budget, through the real pages in
// headless Chromium and the real relay: what a visit to the site transfers,
// the bytes a second a guest receives, a guest's key to its own canvas (on
// the loopback address and with 100 ms one-way added by the relay), the
// fairness of "even delay" through the relay and over a direct link, and the
// relay's cost for 200 and 500 live rooms replaying a recorded match with
// steady fire (each room checked alive at the end). Prints the machine's
// load beside them.
//
//   node bench/online.mjs SITE_DIR [--trials N] [--relay-only]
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
const relayOnly = args.includes("--relay-only");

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
if (!relayOnly) {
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

// `direct` false: pages that cannot open a data channel, so the relay
// carries the match (and its delay) both ways; true: wait for the channel.
async function pair(delayMs, { direct } = {}) {
  const server = await serve(site, 0, "127.0.0.1", { relay: { delayMs } });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const context = async () => {
    const c = await browser.newContext();
    if (direct === false) await c.addInitScript(() => { window.RTCPeerConnection = undefined; });
    return c;
  };
  const host = await (await context()).newPage();
  await host.goto(base + "game.html");
  await showing(host, "1) The Game");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const links = await host.evaluate(() => YardPage.links());
  const guest = await (await context()).newPage();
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
  if (direct === true) await host.waitForFunction(() => /direct link/.test(document.getElementById("online-status").textContent), null, { timeout: 20000 });
  const close = async () => {
    await host.context().close();
    await guest.context().close();
    server.close();
  };
  return { server, host, guest, close, links, port: server.address().port };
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

// [ms since start, message] of a match under steady fire, as a watcher gets
// it: its first message is the whole screen.
let recorded = [];

// Steady fire: a shot every `everyMs` from each player, up and down into the
// walls, for `ms`; the bytes the relay sent the guest a second, as payload
// and as its socket wrote them (the WebSocket framing included).
async function underFire(p, everyMs, ms, record = false) {
  const watcher = await watch(p.port, p.links);
  const t0 = Date.now();
  if (record) watcher.on("message", (data, binary) => { if (binary) recorded.push([Date.now() - t0, Buffer.from(data)]); });
  await pause(500);
  const before = p.server.relay.stats();
  const started = Date.now();
  for (let i = 0; Date.now() - started < ms; i++) {
    await p.guest.keyboard.press(i % 2 ? "p" : ";");
    await p.host.keyboard.press(i % 2 ? "w" : "s");
    await pause(everyMs);
  }
  const seconds = (Date.now() - started) / 1000;
  const after = p.server.relay.stats();
  watcher.close();
  return {
    payload: (after.bytesOut.guest - before.bytesOut.guest) / seconds,
    socket: (after.socketBytesOut.guest - before.socketBytesOut.guest) / seconds,
  };
}

// A watcher of the pair's room, as the page is one.
function watch(port, links) {
  const [room, token] = [links.watch.split("=")[1].slice(0, 22), links.watch.split("=")[1].slice(22)];
  const ws = new WebSocket(`ws://127.0.0.1:${port}/relay?room=${room}`);
  return new Promise((resolve, reject) => {
    ws.on("open", () => { ws.send(JSON.stringify({ t: "watch", token })); resolve(ws); });
    ws.on("error", reject);
  });
}

{
  // Through the relay, as for pages that cannot open a data channel: its
  // bytes to a guest are what is measured.
  const p = await pair(0, { direct: false });
  if (!relayOnly) {
    const loop = await guestTrials(p, TRIALS);
    const m = median(loop);
    console.log(`  guest's key to the guest's canvas, loopback: median ${fmt(m)} ms, max ${fmt(Math.max(...loop))} ms (${loop.length} presses)`);
    budget("guest's key to its canvas, loopback: median within 2 frames (50 ms)", m <= 2 * FRAME_MS, `${fmt(m)} ms`);
  }
  // A shot every 100 ms from each, and as fast as a held key repeats (30 a second).
  for (const [what, everyMs] of [["a shot every 100 ms from each player", 100], ["the fire keys held (30 shots a second each)", 33]]) {
    const { payload, socket } = await underFire(p, everyMs, 10000, everyMs === 100);
    console.log(`  relay to guest, ${what}: ${fmt(payload)} bytes/s payload, ${fmt(socket)} bytes/s at the socket`);
    budget(`bytes a second from the relay to a guest, ${what}, at the socket, under 2 KB/s`, socket < 2000, `${fmt(socket / 1000, 2)} kB/s`);
  }
  if (recorded.length && recorded[0][1][0] !== 1) throw new Error("the recording does not start with a whole screen");
  await p.close();
}

// Even delay: each player's key to the host's canvas, where the rules run,
// with even delay off and then on.
async function fairness(p) {
  await pressTimes(p.host);
  const both = async () => {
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
  const off = await both();
  await p.host.check("#online-even");
  await p.host.locator("#canvas").focus();
  const on = await both();
  return { off, on };
}

if (!relayOnly) {
  // The relay 100 ms from the guest and no data channel: all of it that far.
  const p = await pair(100, { direct: false });
  const slow = await guestTrials(p, Math.max(10, TRIALS / 2));
  const rtt = await p.guest.evaluate(() => Number(/round trip (\d+) ms/.exec(document.getElementById("online-status").textContent)?.[1]));
  const m = median(slow);
  console.log(`  the same with 100 ms one-way added, through the relay: median ${fmt(m)} ms, max ${fmt(Math.max(...slow))} ms, round trip shown ${rtt} ms`);
  budget("with 100 ms one-way: median within one round trip + 1 frame", m <= rtt + FRAME_MS, `${fmt(m)} ms (round trip ${rtt} ms)`);
  const { off, on } = await fairness(p);
  console.log(`  key to the host's canvas, 100 ms one-way through the relay: even delay off: host ${fmt(off.host)} ms, guest ${fmt(off.guest)} ms; ` +
    `on: host ${fmt(on.host)} ms, guest ${fmt(on.guest)} ms`);
  budget("even delay on, through the relay: host's key to effect minus guest's, median within 1 frame", Math.abs(on.host - on.guest) <= FRAME_MS,
    `${fmt(on.host - on.guest)} ms (off: ${fmt(off.host - off.guest)} ms)`);
  await p.close();

  // The pages beside each other over a data channel, the relay 100 ms from
  // the guest: the guest's keys come the short way, and the host's wait only
  // as long.
  const q = await pair(100, { direct: true });
  const near = await fairness(q);
  console.log(`  key to the host's canvas over the direct link, the relay 100 ms one-way: even delay off: host ${fmt(near.off.host)} ms, ` +
    `guest ${fmt(near.off.guest)} ms; on: host ${fmt(near.on.host)} ms, guest ${fmt(near.on.guest)} ms`);
  budget("even delay on, direct link, relay 100 ms away: host's key to effect minus guest's, median within 1 frame",
    Math.abs(near.on.host - near.on.guest) <= FRAME_MS, `${fmt(near.on.host - near.on.guest)} ms (off: ${fmt(near.off.host - near.off.guest)} ms)`);
  await q.close();
}
await browser.close();
if (!recorded.length) throw new Error("nothing was recorded to replay");

// --- the relay alone: live rooms replaying the recorded match -------------
// Each room's host sends the recorded whole screen, then the recorded
// changes again and again at their own pace, and its guest sends keys; at the
// end every room must still be open with pictures reaching its guest.
async function relayCost(rooms) {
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
  // Each client as from an address of its own: one machine's cap is not what is measured.
  let addresses = 0;
  const open = (room, first) => new Promise((resolve, reject) => {
    const n = ++addresses;
    const ws = new WebSocket(`ws://127.0.0.1:${port}/relay${room ? `?room=${room}` : ""}`,
      { localAddress: `127.${(n >> 16) & 255}.${(n >> 8) & 255}.${(n & 255) || 1}` });
    ws.on("error", reject);
    ws.texts = [];
    ws.pictures = 0;
    ws.on("message", (data, binary) => {
      if (binary) ws.pictures++;
      else ws.texts.push(JSON.parse(data.toString()));
    });
    ws.text = (t) => new Promise((res) => {
      const look = () => { const m = ws.texts.find((x) => x.t === t); if (m) res(m); else setTimeout(look, 5); };
      look();
    });
    ws.on("open", () => { ws.send(JSON.stringify(first)); resolve(ws); });
  });
  await pause(300);
  const rssBefore = rssKb();
  const clients = [], guests = [], hosts = [];
  const first = recorded[0][1], changes = recorded.slice(1);
  const span = changes[changes.length - 1][0] - changes[0][0] + FRAME_MS;
  const timers = [];
  for (let r = 0; r < rooms; r++) {
    const keyer = await open(null, { t: "new" });
    const { key, room } = await keyer.text("key");
    const host = await open(room, { t: "host", key });
    const made = await host.text("room");
    host.send(first);
    const guest = await open(room, { t: "play", token: made.play, seat: `bench${String(r).padStart(17, "0")}` });
    clients.push(host, guest);
    hosts.push(host);
    guests.push(guest);
    // The recorded changes again and again, each room at its own offset.
    let i = (r * 37) % changes.length;
    const next = () => {
      if (host.readyState !== WebSocket.OPEN) return;
      host.send(changes[i][1]);
      const now = changes[i][0];
      i = (i + 1) % changes.length;
      timers.push(setTimeout(next, i === 0 ? FRAME_MS : changes[i][0] - now));
    };
    timers.push(setTimeout(next, (r * 13) % FRAME_MS));
    // The guest's keys, about as often as in the recording.
    timers.push(setInterval(() => { if (guest.readyState === WebSocket.OPEN) guest.send(Buffer.from([4, 0x6c, 0])); }, 150));
  }
  await pause(2000);
  const picturesBefore = guests.map((g) => g.pictures);
  const t0 = Date.now(), c0 = cpuTicks();
  await pause(10000);
  const share = ((cpuTicks() - c0) / 100) / ((Date.now() - t0) / 1000);
  const perRoom = ((rssKb() - rssBefore) * 1024) / rooms;
  const live = guests.filter((g, i) => g.readyState === WebSocket.OPEN && hosts[i].readyState === WebSocket.OPEN && g.pictures > picturesBefore[i]).length;
  const perSecond = guests.reduce((a, g, i) => a + g.pictures - picturesBefore[i], 0) / rooms / 10;
  for (const t of timers) clearTimeout(t);
  for (const c of clients) c.terminate();
  child.kill();
  rmSync(empty, { recursive: true, force: true });
  return { share, perRoom, live, perSecond, span, rssBefore };
}

// What a room costs in memory beyond what the relay grows by under any load
// at all: the difference between the two runs, a room at a time.
const grown = {};
for (const [rooms, cap] of [[200, 0.2], [500, 0.4]]) {
  const r = await relayCost(rooms);
  grown[rooms] = r.perRoom * rooms;
  console.log(`  relay, ${rooms} live rooms under steady fire (${recorded.length} recorded pictures over ${fmt(r.span / 1000)} s), a guest each: ` +
    `${fmt(r.share * 100, 2)}% of a core, resident memory grew ${fmt(r.perRoom / 1000)} kB a room (${r.rssBefore} kB before), ` +
    `${r.live} of ${rooms} rooms live at the end, ${fmt(r.perSecond)} pictures a second to each guest`);
  budget(`relay, ${rooms} rooms: every one live at the end`, r.live === rooms, `${r.live} of ${rooms}`);
  budget(`relay, ${rooms} live rooms under steady fire: under ${cap * 100}% of a core`, r.share < cap, `${fmt(r.share * 100, 2)}%`);
}
const marginal = (grown[500] - grown[200]) / 300;
console.log(`  relay memory a room, from 200 to 500 live rooms: ${fmt(marginal / 1000)} kB`);
budget("relay memory a live room (200 to 500 rooms): under 100 KB", marginal < 100 * 1000, `${fmt(marginal / 1000)} kB`);

console.log(`Budgets (load average now ${load()}):`);
for (const r of results) console.log(r);
process.exit(failed ? 1 : 0);
