// The players' direct link against the relay's WebSocket, side by side in
// one run: random loss on the path the pages use (nftables' input hook, so
// both directions, in a network namespace of each run's own), a match with
// both players firing; for each path and loss, how often and how long the
// guest's screen lags the host's, the guest's key to its own picture, and
// the bytes a second the guest's page takes and sends. Then the time from
// opening the play link to the first picture over the direct link, with the
// pages on one network and through a TURN server only.
//
//   node bench/datagram.mjs SITE_DIR [--seconds N]
//
// Needs root, ip, nft, coturn's turnserver, Chromium and the tests' npm
// packages (tests/web/npm_ci.sh). A freeze is a stretch of the host's
// pictures that each reached the guest's screen more than 100 (or 250) ms
// after the host showed it; bytes are the messages' own, without the
// transports' headers.
import os from "node:os";

const args = process.argv.slice(2);
if (!args[0]) {
  console.error("usage: node bench/datagram.mjs SITE_DIR [--seconds N]");
  process.exit(2);
}
process.env.YARD_SITE = args[0];
const secondsAt = args.indexOf("--seconds");
const SECONDS = secondsAt >= 0 ? Number(args[secondsAt + 1]) : 60;
const LOSSES = [0, 0.5, 2, 5];
const PRESSES = 40;

const { chars, typeKeys, waitForText } = await import("../tests/web/browser.mjs");
const { browserIn, match, missing, namespace, serveIn, turnIn, waitForStatus } = await import("../tests/web/netns.mjs");

const why = missing(true);
if (why) {
  console.error(`bench/datagram.mjs ${why}`);
  process.exit(1);
}

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(" ");
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (v, q) => (v.length ? [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(q * v.length))] : NaN);
const fmt = (v, d = 0) => (Number.isFinite(v) ? v.toFixed(d) : "-");

// What the guest's page counts from its first script on: the bytes of each
// WebSocket and data channel message both ways, the first message over a
// channel, each key press; every picture drawn, once its module is there.
const guestInit = () => {
  const counts = window.linkBytes = { wsIn: 0, wsOut: 0, dcIn: 0, dcOut: 0 };
  const size = (d) => (typeof d === "string" ? d.length : d.byteLength ?? d.size ?? 0);
  const WS = window.WebSocket;
  window.WebSocket = function (...a) {
    const ws = new WS(...a);
    ws.addEventListener("message", (e) => { counts.wsIn += size(e.data); });
    const send = ws.send.bind(ws);
    ws.send = (d) => { counts.wsOut += size(d); send(d); };
    return ws;
  };
  Object.assign(window.WebSocket, WS);
  window.WebSocket.prototype = WS.prototype;
  const make = RTCPeerConnection.prototype.createDataChannel;
  RTCPeerConnection.prototype.createDataChannel = function (...a) {
    const dc = make.apply(this, a);
    dc.addEventListener("message", (e) => {
      counts.dcIn += size(e.data);
      if (window.firstChannelAt === undefined) window.firstChannelAt = performance.now();
    });
    const send = dc.send.bind(dc);
    dc.send = (d) => { counts.dcOut += size(d); send(d); };
    return dc;
  };
  document.addEventListener("keydown", () => { window.pressedAt = performance.timeOrigin + performance.now(); }, true);
};

// FNV-1a of a view, the same on both pages.
const hashSource = `(v) => { let h = 2166136261; for (let i = 0; i < v.length; i++) h = Math.imul(h ^ v[i], 16777619); return h >>> 0; }`;

async function recordPictures(host, guest) {
  await host.evaluate((src) => {
    const hash = new Function(`return ${src}`)();
    window.shown = [];
    const online = YardPage.online, view = online.view;
    online.view = (v) => {
      window.shown.push([performance.timeOrigin + performance.now(), hash(v)]);
      view(v);
    };
  }, hashSource);
  await guest.evaluate((src) => {
    const hash = new Function(`return ${src}`)();
    window.shown = [];
    const show = Module._yard_web_view_show;
    Module._yard_web_view_show = () => {
      const at = Module._yard_web_view_buffer(), h = Module.HEAPU8;
      window.shown.push([performance.timeOrigin + performance.now(), hash(h.subarray(at, at + 6 + h[at] * h[at + 1] * 2))]);
      window.lastDrawAt = performance.timeOrigin + performance.now();
      return show();
    };
  }, hashSource);
}

// How long each host picture from `from` to `to` took to reach the guest's
// screen (the guest showing it or a later one); the stretches over each
// threshold and the longest.
function lags(hostShown, guestShown, from, to) {
  const latest = new Map();   // hash -> its newest host index so far
  const idx = [];
  let h = 0;
  for (const [t, hash] of guestShown) {
    while (h < hostShown.length && hostShown[h][0] <= t) latest.set(hostShown[h][1], h++);
    idx.push([t, latest.get(hash) ?? -1]);
  }
  // A picture never reached counts as late as the record goes.
  const last = Math.max(guestShown.at(-1)?.[0] ?? 0, hostShown.at(-1)?.[0] ?? 0);
  const delays = [];
  let g = 0, best = -1;
  for (let i = 0; i < hostShown.length; i++) {
    while (g < idx.length && best < i) best = Math.max(best, idx[g++][1]);
    const reached = best >= i ? idx[g - 1][0] : last;
    if (hostShown[i][0] >= from && hostShown[i][0] <= to) delays.push(reached - hostShown[i][0]);
  }
  const stretches = (limit) => delays.reduce((n, d, i) => n + (d > limit && !(i && delays[i - 1] > limit) ? 1 : 0), 0);
  return { over100: stretches(100), over250: stretches(250), longest: Math.max(0, ...delays), pictures: delays.length };
}

const lossRules = (path, percent, port) => {
  const n = Math.round(percent * 100);
  const match = path === "direct" ? ["meta l4proto udp"] : [`tcp sport ${port}`, `tcp dport ${port}`];
  return `table inet yardloss {\n  chain input { type filter hook input priority 0;\n${match.map((m) => `    ${m} numgen random mod 10000 < ${n} drop\n`).join("")}  }\n}\n`;
};

async function run(path, percent) {
  const ns = namespace();
  let browser;
  try {
    if (path === "relay") ns.nft("table inet yardblock {\n  chain output { type filter hook output priority 0; meta l4proto udp drop; }\n}\n");
    const base = await serveIn(ns);
    const port = new URL(base).port;
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base, { guestInit });
    await waitForStatus(guest, path === "direct" ? /direct link/ : /through the relay/);
    await typeKeys(guest, ["1"]);
    await waitForText(host, "Map");
    await typeKeys(host, chars("1\r"));
    await waitForText(guest, "P1 Health");
    await recordPictures(host, guest);
    if (percent) ns.nft(lossRules(path, percent, port));
    const bytes0 = await guest.evaluate(() => ({ ...window.linkBytes }));
    const from = Date.now();
    // Both players fire, each at the other's side of the yard, all along.
    for (let i = 0; Date.now() - from < SECONDS * 1000; i++) {
      await guest.keyboard.press(i % 2 ? "p" : ";");
      if (i % 2 === 0) await host.keyboard.press(i % 4 ? "w" : "s");
      await pause(100);
    }
    const to = Date.now();
    const bytes1 = await guest.evaluate(() => ({ ...window.linkBytes }));
    // The guest steps left and right with the yard quiet: each press moves
    // Player 1, so the next picture answers it.
    await pause(1500);
    const keys = [];
    for (let i = 0; i < PRESSES; i++) {
      const before = await guest.evaluate(() => window.lastDrawAt);
      await guest.keyboard.press(i % 2 ? "ArrowRight" : "ArrowLeft");
      const pressedAt = await guest.evaluate(() => window.pressedAt);
      try {
        await guest.waitForFunction((t) => window.lastDrawAt > t, before, { polling: "raf", timeout: 3000 });
        keys.push((await guest.evaluate(() => window.lastDrawAt)) - pressedAt);
      } catch {
        // a blocked step shows nothing
      }
      await pause(80 + ((i * 37) % 90));
    }
    const [hostShown, guestShown] = await Promise.all([host.evaluate(() => window.shown), guest.evaluate(() => window.shown)]);
    const l = lags(hostShown, guestShown, from, to);
    const secs = (to - from) / 1000;
    const down = path === "direct" ? bytes1.dcIn - bytes0.dcIn + bytes1.wsIn - bytes0.wsIn : bytes1.wsIn - bytes0.wsIn;
    const up = path === "direct" ? bytes1.dcOut - bytes0.dcOut + bytes1.wsOut - bytes0.wsOut : bytes1.wsOut - bytes0.wsOut;
    await close();
    return {
      perMinute100: (l.over100 * 60) / secs, perMinute250: (l.over250 * 60) / secs, longest: l.longest, pictures: l.pictures,
      p95: quantile(keys, 0.95), max: Math.max(...keys), presses: keys.length, down: down / secs, up: up / secs,
    };
  } finally {
    await browser?.close();
    ns.close();
  }
}

// From opening the play link to the first picture over the direct link.
async function linkTime(viaTurn) {
  const ns = namespace();
  let browser;
  try {
    const turn = viaTurn ? turnIn(ns) : null;
    const base = await serveIn(ns, turn ? ["--turn", turn.file] : []);
    browser = await browserIn(ns);
    const { guest, close } = await match(browser, base, { guestInit });
    await guest.waitForFunction(() => window.firstChannelAt !== undefined, null, { timeout: 20000 });
    const ms = await guest.evaluate(() => window.firstChannelAt);
    await close();
    return ms;
  } finally {
    await browser?.close();
    ns.close();
  }
}

console.log(`The players' direct link and the relay, ${SECONDS} s of steady fire a run, headless Chromium, ${os.cpus().length} CPUs, load average ${load()}`);
const rows = [];
for (const percent of LOSSES) {
  for (const path of ["relay", "direct"]) {
    const r = await run(path, percent);
    rows.push({ path, percent, ...r });
    console.log(`  ${path} at ${percent}% loss: done (load ${load()})`);
  }
}
console.log("");
console.log("| path | loss | freezes over 100 ms a minute | over 250 ms | longest | guest key to picture p95 / max | guest's bytes/s in / out |");
console.log("|---|---|---|---|---|---|---|");
for (const r of rows) {
  console.log(`| ${r.path === "direct" ? "direct link" : "relay"} | ${r.percent}% | ${fmt(r.perMinute100, 1)} | ${fmt(r.perMinute250, 1)} | ` +
    `${fmt(r.longest)} ms | ${fmt(r.p95)} / ${fmt(r.max)} ms (${r.presses} presses) | ${fmt(r.down)} / ${fmt(r.up)} |`);
}
const times = { direct: [], turn: [] };
for (let i = 0; i < 3; i++) {
  times.direct.push(await linkTime(false));
  times.turn.push(await linkTime(true));
}
const median = (v) => quantile(v, 0.5);
console.log("");
console.log(`  play link to the first picture over the direct link: median ${fmt(median(times.direct))} ms (${times.direct.map((v) => fmt(v)).join(", ")}); ` +
  `through TURN only: median ${fmt(median(times.turn))} ms (${times.turn.map((v) => fmt(v)).join(", ")}) (load ${load()})`);
const budget = rows.find((r) => r.path === "direct" && r.percent === 2);
const lossless = rows.find((r) => r.path === "direct" && r.percent === 0);
const checks = [
  ["direct link at 2% loss: no freeze over 100 ms in a minute", budget.perMinute100 < 1],
  ["direct link at 5% loss: at most one freeze over 100 ms a minute", rows.find((r) => r.path === "direct" && r.percent === 5).perMinute100 <= 1],
  ["direct link at 2% loss: guest key to picture p95 within one frame (25 ms) of the lossless figure", budget.p95 <= lossless.p95 + 25],
  ["direct link at steady fire: the guest's bytes a second in under 2 KB/s", rows.filter((r) => r.path === "direct").every((r) => r.down < 2000)],
];
for (const [label, ok] of checks) console.log(`  ${ok ? "PASS" : "FAIL"}  ${label} (load ${load()})`);
process.exit(checks.every(([, ok]) => ok) ? 0 : 1);
