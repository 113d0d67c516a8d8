// The relay's part in the players' data channel, met by plain WebSocket
// clients: the offer, answer and candidates pass only between the two
// players and only in the forms a page sends; both players get TURN
// credentials the TURN server will take; a guest on the channel is spared
// the relay's pictures until it asks for them again.
//
//   node --test tests/web/signal_test.mjs
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { serve } from "../../platform/web/serve.mjs";
import { WebSocket } from "../../platform/web/relay.mjs";
import { readTurnConfig } from "../../platform/web/signal.mjs";

const secret = "a shared secret of the TURN server";
const turn = { urls: ["turn:127.0.0.1:3478"], secret, ttlSeconds: 600 };
let folder, server, relay;

before(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "yard-signal-"));
  // Many rooms from this one address, each made afresh.
  server = await serve(folder, 0, "127.0.0.1", { relay: { turn, maxRoomsPerAddress: 100 } });
  relay = `ws://127.0.0.1:${server.address().port}/relay`;
});
after(() => {
  server.close();
  rmSync(folder, { recursive: true, force: true });
});

// A page's connection to `room` (null: none), saying who it is first.
function client(room, first) {
  const ws = new WebSocket(`${relay}${room ? `?room=${room}` : ""}`);
  ws.on("open", () => ws.send(JSON.stringify(first)));
  const got = [], waiting = [];
  ws.on("message", (data, binary) => {
    const m = binary ? Uint8Array.from(data) : JSON.parse(data.toString());
    got.push(m);
    for (const w of [...waiting]) if (w.pred(m)) { waiting.splice(waiting.indexOf(w), 1); w.resolve(m); }
  });
  const closed = new Promise((resolve) => ws.on("close", (code) => resolve(code)));
  const opened = new Promise((resolve) => ws.on("open", resolve));
  return {
    ws, got, closed,
    send: async (m) => { await opened; ws.send(m instanceof Uint8Array ? m : JSON.stringify(m)); },
    next: (pred) => {
      const found = got.find(pred);
      return found ? Promise.resolve(found) : new Promise((resolve) => waiting.push({ pred, resolve }));
    },
  };
}

const screen = (glyph) => {
  const m = new Uint8Array(7 + 40 * 25 * 2);
  m.set([1, 40, 25, 0, 1, 1, 7]);
  m.fill(glyph, 7);
  return m;
};
const isText = (t) => (m) => !(m instanceof Uint8Array) && m.t === t;
const isPicture = (m) => m instanceof Uint8Array && (m[0] === 1 || m[0] === 2);

let seats = 0;
async function match() {
  const asked = client(null, { t: "new" });
  const { key, room } = await asked.next(isText("key"));
  asked.ws.close();
  const host = client(room, { t: "host", key });
  const { play, watch } = await host.next(isText("room"));
  await host.send(screen(65));
  const guest = client(room, { t: "play", token: play, seat: `seat${String(++seats).padStart(18, "0")}` });
  assert.equal((await guest.next(isText("joined"))).role, "guest");
  const watcher = client(room, { t: "watch", token: watch });
  await watcher.next(isText("joined"));
  return { host, guest, watcher };
}

const offer = { t: "rtc", type: "offer", sdp: "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n" };
const candidate = { t: "rtc", candidate: "candidate:1 1 udp 2122260223 192.0.2.1 50000 typ host", mid: "0", index: 0 };

test("each player gets TURN credentials its TURN server will take, expiring as set", async () => {
  const { host, guest } = await match();
  const ices = await Promise.all([host, guest].map((c) => c.next(isText("ice"))));
  const now = Date.now() / 1000;
  for (const { servers } of ices) {
    assert.equal(servers.length, 1);
    const { urls, username, credential } = servers[0];
    assert.deepEqual(urls, turn.urls);
    const expires = Number(username.split(":")[0]);
    assert.ok(expires > now + 590 && expires < now + 610, `expires at ${expires}, now ${now}`);
    assert.equal(credential, createHmac("sha1", secret).update(username).digest("base64"));
    assert.ok(!JSON.stringify(servers).includes(secret));
  }
  assert.notEqual(ices[0].servers[0].username, ices[1].servers[0].username);
  for (const c of [host, guest]) c.ws.close();
});

test("offers, answers and candidates pass between the players, rebuilt; anything else closes its sender only", async () => {
  const { host, guest, watcher } = await match();
  await guest.send({ ...offer, extra: undefined });
  assert.deepEqual(await host.next(isText("rtc")), offer);
  await host.send({ t: "rtc", type: "answer", sdp: offer.sdp });
  await guest.send(candidate);
  assert.deepEqual(await guest.next(isText("rtc")), { t: "rtc", type: "answer", sdp: offer.sdp });
  assert.deepEqual(await host.next((m) => m.t === "rtc" && m.candidate), candidate);

  const bad = [
    ["a watcher's offer", "watch", offer],
    ["an answer from the guest", "play", { t: "rtc", type: "answer", sdp: offer.sdp }],
    ["a description with more", "play", { ...offer, to: 3 }],
    ["not a description", "play", { t: "rtc", type: "offer", sdp: "<script>" }],
    ["a candidate with a line break", "play", { ...candidate, candidate: "candidate:1 1 udp 1 x 1 typ host\r\na=x" }],
    ["a long description", "play", { t: "rtc", type: "offer", sdp: "v=0" + "a".repeat(5000) }],
    ["a long text of another kind", "play", { t: "ping", n: 1, pad: "a".repeat(400) }],
    ["a bad path", "play", { t: "path", via: "elsewhere" }],
    ["a watcher's path", "watch", { t: "path", via: "direct" }],
  ];
  for (const [name, as, msg] of bad) {
    const { host: h, guest: g, watcher: w } = await match();
    const sender = as === "watch" ? w : g;
    await sender.send(msg);
    assert.equal(await sender.closed, 1008, name);
    assert.ok(!h.got.some(isText("rtc")), `${name} reached the host`);
    await h.send(screen(66));
    await (as === "watch" ? g : w).next((m) => isPicture(m) && m[7] === 66);
    for (const c of [h, g, w]) c.ws.close();
  }
  // The host's offer is refused too: the guest makes the channel.
  await host.send(offer);
  assert.equal(await host.closed, 1008);
  for (const c of [guest, watcher]) c.ws.close();
});

test("a guest on the data channel gets no pictures from the relay, and the whole screen when it comes back", async () => {
  const { host, guest, watcher } = await match();
  await guest.next(isPicture);
  await guest.send({ t: "path", via: "direct" });
  await guest.send(candidate);   // once the host has it, the relay has the path
  await host.next(isText("rtc"));
  await host.send(screen(67));
  await watcher.next((m) => isPicture(m) && m[7] === 67);
  await host.send(Uint8Array.of(3, 0x20, 3, 100, 0));   // a beep still comes
  await guest.next((m) => m instanceof Uint8Array && m[0] === 3);
  assert.ok(!guest.got.some((m) => isPicture(m) && m[7] === 67), "a picture reached the guest on the channel");
  await guest.send({ t: "path", via: "relay" });
  const whole = await guest.next((m) => isPicture(m) && m[7] === 67);
  assert.equal(whole[0], 1);
  for (const c of [host, guest, watcher]) c.ws.close();
});

test("a TURN set-up file is read whole or refused with the reason", () => {
  const dir = mkdtempSync(path.join(tmpdir(), "yard-turn-"));
  const file = path.join(dir, "turn.json");
  const cases = [
    ["good", { urls: ["turn:example.org:3478?transport=udp", "stun:example.org"], secret: "0123456789abcdef" }, null],
    ["no secret", { urls: ["turn:example.org"] }, /"secret"/],
    ["a short secret", { urls: ["turn:example.org"], secret: "short" }, /"secret"/],
    ["no urls", { secret: "0123456789abcdef" }, /"urls"/],
    ["an http url", { urls: ["http://example.org"], secret: "0123456789abcdef" }, /"urls"/],
    ["a year's credentials", { urls: ["turn:example.org"], secret: "0123456789abcdef", ttlSeconds: 365 * 86400 }, /"ttlSeconds"/],
    ["not JSON", "{", /turn\.json/],
  ];
  for (const [name, content, why] of cases) {
    writeFileSync(file, typeof content === "string" ? content : JSON.stringify(content));
    if (why) assert.throws(() => readTurnConfig(file), why, name);
    else assert.equal(readTurnConfig(file).ttlSeconds, 6 * 3600, name);
  }
  assert.throws(() => readTurnConfig(path.join(dir, "none.json")), /no such file/);
  rmSync(dir, { recursive: true, force: true });
});
