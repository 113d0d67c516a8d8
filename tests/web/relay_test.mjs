// The relay as a hostile client meets it (Node, with the `ws` library):
// garbage, messages too large, messages of the wrong role, another site's
// page, a flood of keys, a watcher that never reads. Each closes or slows
// only its sender; the match on the host's page goes on and the others'
// pictures stay current.
//
//   YARD_SITE=build-web/site node --test tests/web/relay_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { serve } from "../../platform/web/serve.mjs";
import { WebSocket, wire as relayWire } from "../../platform/web/relay.mjs";
import { base, browser, chars, openPageAt, relayBase, screenText, site, typeKeys, useSite, waitForText } from "./browser.mjs";

useSite();

// A client that keeps every message; next(pred) waits for one that fits.
function client(url, options = {}) {
  const ws = new WebSocket(url, options);
  const got = [];
  const waiting = [];
  ws.on("message", (data, binary) => {
    const m = binary ? data : JSON.parse(data.toString());
    got.push(m);
    for (const w of [...waiting]) if (w.pred(m)) { waiting.splice(waiting.indexOf(w), 1); w.resolve(m); }
  });
  const closed = new Promise((resolve) => ws.on("close", (code) => resolve(code)));
  const failed = new Promise((resolve) => ws.on("error", resolve));
  const opened = new Promise((resolve, reject) => { ws.on("open", resolve); ws.on("error", reject); });
  opened.catch(() => {});  // a refused one is awaited through `failed`
  const next = (pred, ms = 5000) => {
    const m = got.find(pred);
    if (m) return Promise.resolve(m);
    return new Promise((resolve, reject) => {
      const w = { pred, resolve };
      waiting.push(w);
      setTimeout(() => reject(new Error(`no such message within ${ms} ms; got ${got.length}`)), ms).unref();
    });
  };
  return { ws, got, next, closed, failed, opened };
}

const isText = (t) => (m) => !Buffer.isBuffer(m) && m.t === t;
const isBinary = (kind) => (m) => Buffer.isBuffer(m) && m[0] === kind;

// A page's connection to room `room` (null: none), its first message sent.
function joined(url, room, first, options) {
  const c = client(`${url}${room ? `?room=${room}` : ""}`, options);
  c.opened.then(() => c.ws.send(JSON.stringify(first)), () => {});
  return c;
}

// A host as its page is one: a key from the relay, then its room.
async function hostRoom(url, options) {
  const k = joined(url, null, { t: "new" }, options);
  const { key, room } = await k.next(isText("key"));
  const host = joined(url, room, { t: "host", key }, options);
  const made = await host.next(isText("room"));
  return { host, key, room, play: made.play, watch: made.watch };
}

let seats = 0;
const newSeat = () => `seat${String(++seats).padStart(18, "0")}`;
const screen = (glyph, columns = 40, rows = 25) =>
  Buffer.concat([Buffer.from([1, columns, rows, 0, 1, 1, 15]), Buffer.alloc(columns * rows * 2, glyph)]);

test("bad messages close only their sender; the match on the host's page goes on", async () => {
  const [hc, gc] = await Promise.all([browser.newContext(), browser.newContext()]);
  const host = await openPageAt(hc, base + "game.html");
  await waitForText(host, "3) Exit");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const links = await host.evaluate(() => YardPage.links());
  const [room, playToken] = [links.play.split("=")[1].slice(0, 22), links.play.split("=")[1].slice(22)];
  const watchToken = links.watch.split("=")[1].slice(22);
  const guest = await openPageAt(gc, links.play);
  await waitForText(guest, "3) Exit");
  await typeKeys(guest, chars("11\r"));
  await waitForText(host, "P1 Health");

  const cases = [
    // [what, role, message, the close code]
    ["garbage from a second player (seated as a watcher)", "play", Buffer.from([0xde, 0xad, 0xbe, 0xef]), 1008],
    ["a key from a second player (seated as a watcher)", "play", Buffer.from([4, 0x6c, 0]), 1008],
    ["a picture from a watcher", "watch", Buffer.concat([Buffer.from([1, 40, 25, 0, 1, 1, 15]), Buffer.alloc(2000)]), 1008],
    ["a key from a watcher", "watch", Buffer.from([4, 0x6c, 0]), 1008],
    ["a message far larger than a screen", "watch", Buffer.alloc(100 * 1024), 1009],
    ["text that is not JSON", "watch", "{{{", 1008],
    ["a watcher ending the game", "watch", JSON.stringify({ t: "end" }), 1008],
    ["an unknown kind", "watch", JSON.stringify({ t: "picture", cells: [] }), 1008],
    ["an empty message", "watch", Buffer.alloc(0), 1008],
  ];
  for (const [what, role, message, code] of cases) {
    const c = joined(relayBase, room, role === "play" ? { t: "play", token: playToken, seat: newSeat() } : { t: "watch", token: watchToken });
    assert.equal((await c.next(isText("joined"))).role, "watcher", what);
    c.ws.send(message);
    assert.equal(await c.closed, code, what);
  }

  // Before or instead of saying who it is.
  const hellos = [
    // [what, first message, the close code]
    ["a key before saying who it is", Buffer.from([4, 0x6c, 0]), 1008],
    ["the host's part without its key", JSON.stringify({ t: "host", key: playToken }), 1008],
    ["the watch token on the play link's part", JSON.stringify({ t: "play", token: watchToken, seat: newSeat() }), 1013],
    ["the play token as a watch token", JSON.stringify({ t: "watch", token: playToken }), 1013],
    ["no seat", JSON.stringify({ t: "play", token: playToken }), 1008],
  ];
  for (const [what, first, code] of hellos) {
    const c = client(`${relayBase}?room=${room}`);
    await c.opened;
    c.ws.send(first);
    assert.equal(await c.closed, code, what);
    assert.ok(!c.got.some(isText("joined")), what);
  }

  // Another site's page (told why), a room that is not there, a path that is not the relay.
  const foreign = joined(relayBase, room, { t: "watch", token: watchToken }, { origin: "https://elsewhere.example" });
  assert.match((await foreign.next(isText("refused"))).why, /from https:\/\/elsewhere\.example, but the relay was reached as 127\.0\.0\.1:\d+/);
  assert.ok(!foreign.got.some(isBinary(1)), "a page of another site saw the picture");
  const none = joined(relayBase, "AAAAAAAAAAAAAAAAAAAAAA", { t: "play", token: playToken, seat: newSeat() });
  assert.match((await none.next(isText("ended"))).why, /no such game/);
  const wrongPath = client(relayBase.replace("/relay", "/other"));
  assert.match(String((await wrongPath.failed).message), /404/);

  // The match went on through all of it: the guest's shot still counts and
  // the guest's picture follows the host's.
  const hostRows = async () => JSON.stringify(await screenText(host));
  const beforeShot = await hostRows();
  await guest.keyboard.press("l");
  await host.waitForFunction((b) => JSON.stringify(YardPage.screenText()) !== b, beforeShot);
  for (let i = 0; ; i++) {
    if (JSON.stringify(await screenText(guest)) === (await hostRows())) break;
    assert.ok(i < 100, "the guest's picture fell behind the host's");
    await guest.waitForTimeout(50);
  }
  assert.match(await host.textContent("#online-status"), /other player is here · 0 watching/);
  await hc.close();
  await gc.close();
});

test("a key flood is cut to the rate; a stalled watcher never holds up the others; caps say no plainly", async () => {
  const relay = { maxRooms: 2, hostPicturesPerSecond: 100000, behindBytes: 16 * 1024, caughtUpBytes: 4 * 1024 };
  const own = await serve(site, 0, "127.0.0.1", { relay });
  const url = `ws://127.0.0.1:${own.address().port}/relay`;
  try {
    const { host, room, play, watch } = await hostRoom(url);
    host.ws.send(screen(1));

    const guest = joined(url, room, { t: "play", token: play, seat: newSeat() });
    await guest.next(isBinary(1));
    // 1,000 keys at once: the host gets no more than the rate lets through.
    for (let i = 0; i < 1000; i++) guest.ws.send(Buffer.from([4, 0x6c, 0]));
    const who = await host.next((m) => isText("who")(m) && m.keysDropped > 0);
    const keys = host.got.filter(isBinary(4)).length;
    assert.ok(keys >= 10 && keys <= 60, `${keys} keys reached the host`);
    assert.equal(keys + who.keysDropped, 1000, "every key is either passed on or counted as dropped");
    assert.equal(guest.ws.readyState, WebSocket.OPEN, "a flood of keys is dropped, not punished");

    // A watcher that never reads, and one that does; the host sends as fast
    // as its own connection takes.
    const stalled = joined(url, room, { t: "watch", token: watch });
    await stalled.next(isBinary(1));
    stalled.ws.pause();
    const healthy = joined(url, room, { t: "watch", token: watch });
    await healthy.next(isBinary(1));
    const started = Date.now();
    let sent = 0;
    while (own.relay.stats().behind === 0) {
      assert.ok(Date.now() - started < 20000, "the stalled watcher never counted as behind");
      host.ws.send(screen(2 + (sent++ % 200)));
      if (host.ws.bufferedAmount > 1 << 20) await new Promise((r) => setTimeout(r, 5));
    }
    for (let i = 0; i < 50; i++) host.ws.send(screen(2 + (sent++ % 200)));
    host.ws.send(screen(250));
    await healthy.next((m) => isBinary(1)(m) && m[7] === 250, 10000);
    const { largestQueue } = own.relay.stats();
    assert.ok(largestQueue < 64 * 1024, `the relay queued ${largestQueue} bytes for one page`);

    // Once it reads again, it catches up with the whole screen as it is now.
    stalled.ws.resume();
    await stalled.next((m) => isBinary(1)(m) && m[7] === 250, 20000);

    // One room more fits; the next is refused, with why.
    const second = await hostRoom(url);
    const k = await joined(url, null, { t: "new" }).next(isText("key"));
    const refused = joined(url, k.room, { t: "host", key: k.key });
    assert.match((await refused.next(isText("refused"))).why, /as many games as it can \(2\)/);
    // The relay stopping tells every page, which comes back by itself.
    own.relay.close("The relay is restarting.");
    for (const c of [host, guest, healthy, second.host]) {
      assert.match((await c.next(isText("away"))).why, /restarting/);
      assert.equal(await c.closed, 1012);
    }
    stalled.ws.terminate();
  } finally {
    own.close();
  }
});

// A relay of its own with `relay` options, for the tests that change them.
async function ownRelay(relay) {
  const own = await serve(site, 0, "127.0.0.1", { relay });
  // Closing it closes the pages' connections too.
  const close = own.close.bind(own);
  own.close = () => {
    own.relay.close("The test is over.");
    close();
  };
  return { own, url: `ws://127.0.0.1:${own.address().port}/relay` };
}

test("the page's and the relay's readers of the wire agree on every kind of message, and the relay passes on only what they take", async () => {
  const hex = (s) => Buffer.from(s.replace(/\s+/g, ""), "hex");
  const tenByTen = Buffer.concat([Buffer.from([1, 10, 10, 1, 2, 3, 7]), Buffer.alloc(200, 0x41)]);
  const overlapping = [5, 0, 3, 0x42, 7, 0x42, 7, 0x42, 7];
  const cases = [
    // [what, message (after the room's 10 x 10 screen), who sends it,
    // "refused" when the readers take it but not from that sender]
    ["a whole text screen", screen(0x20, 80, 25), "host"],
    ["a whole graphics screen", Buffer.concat([Buffer.from([1, 40, 25, 4, 25, 40, 0]), Buffer.alloc(2000, 1)]), "host"],
    ["a graphics screen of a text screen's size", Buffer.concat([Buffer.from([1, 80, 25, 4, 1, 1, 0]), Buffer.alloc(4000)]), "host"],
    ["a screen one cell short", tenByTen.subarray(0, tenByTen.length - 2), "host"],
    ["a screen wider than any", Buffer.concat([Buffer.from([1, 81, 1, 0, 1, 1, 0]), Buffer.alloc(162)]), "host"],
    ["a cursor below the screen", Buffer.concat([Buffer.from([1, 10, 10, 1, 11, 1, 7]), Buffer.alloc(200)]), "host"],
    ["bad flags", Buffer.concat([Buffer.from([1, 10, 10, 8, 1, 1, 7]), Buffer.alloc(200)]), "host"],
    ["a header alone", hex("01 0a 0a 00 01"), "host"],
    ["changes of two runs", hex("02 01 0a 0a 07  00 00 02 58 07 58 07  63 00 01 59 0e"), "host"],
    ["changes of the cursor alone", hex("02 00 01 01 07"), "host"],
    ["changes that overlap", Buffer.from([2, 0, 1, 1, 7, ...[0, 0, 3, 0x42, 7, 0x42, 7, 0x42, 7], ...[1, 0, 3, 0x42, 7, 0x42, 7, 0x42, 7]]), "host"],
    ["changes out of order", Buffer.from([2, 0, 1, 1, 7, ...overlapping, ...[0, 0, 1, 0x42, 7]]), "host"],
    ["a run past the last cell", hex("02 00 01 01 07  63 00 02 41 07 41 07"), "host"],
    ["a run of no cells", hex("02 00 01 01 07  00 00 00"), "host"],
    ["a cut run", hex("02 00 01 01 07  00 00 02 41 07"), "host"],
    ["changes larger than their screen", Buffer.from([2, 0, 1, 1, 7, ...Array.from({ length: 40 }, () => [0, 0, 2, 0x41, 7, 0x41, 7]).flat()]), "host"],
    ["changes to a graphics screen of a text one", hex("02 04 01 01 07"), "host"],
    ["a cursor outside in changes", hex("02 01 0b 01 07"), "host"],
    ["a beep", hex("03 b8 01 64 00"), "host"],
    ["a short beep message", hex("03 b8 01 64"), "host"],
    ["a key", hex("04 6c 00"), "guest"],
    ["the highest key", hex("04 ff 01"), "guest"],
    ["key 0", hex("04 00 00"), "guest"],
    ["a key past the highest", hex("04 00 02"), "guest"],
    ["a long key message", hex("04 6c 00 00"), "guest"],
    ["a match's record", hex("05 12 34 56 78 03 00"), "host"],
    ["a record as large as a match's link holds", Buffer.concat([hex("05"), Buffer.alloc(18 * 1024, 7)]), "host"],
    ["a record past that bound", Buffer.concat([hex("05"), Buffer.alloc(18 * 1024 + 1, 7)]), "host"],
    ["a record of no match", hex("05 12 34 56 78"), "host"],
    ["a record from a guest", hex("05 12 34 56 78 03 00"), "guest", "refused"],
    ["an unknown kind", hex("09 00 00"), "host"],
    ["an empty message", Buffer.alloc(0), "host"],
  ];
  // The page's reader, in the site's own page.
  const context = await browser.newContext();
  const tab = await openPageAt(context, base + "game.html");
  // (Fetched with the rest of online play, as the Play online button does.)
  await tab.evaluate(() => YardOnDemand.online());
  await tab.waitForFunction(() => typeof YardWire === "object");
  const readAll = (w, setup, messages) => messages.map((m) => {
    const first = w.read(null, Uint8Array.from(setup));
    const r = w.read(first.view, Uint8Array.from(m));
    return { why: r.why ?? null, kind: r.kind ?? null, view: r.view ? Array.from(r.view) : null, beep: r.beep ?? null, key: r.key ?? null,
      record: r.record ? Array.from(r.record) : null };
  });
  const messages = cases.map(([, m]) => [...m]);
  const pageSays = await tab.evaluate(`(${readAll})(YardWire, ${JSON.stringify([...tenByTen])}, ${JSON.stringify(messages)})`);
  await context.close();
  const relaySays = readAll(relayWire, tenByTen, messages);

  const { own, url } = await ownRelay({ maxRoomsPerAddress: cases.length });
  try {
    for (const [i, [what, message, from, refused]] of cases.entries()) {
      assert.deepEqual(relaySays[i], pageSays[i], `${what}: the readers differ`);
      const { host, room, play, watch } = await hostRoom(url);
      host.ws.send(tenByTen);
      const guest = joined(url, room, { t: "play", token: play, seat: newSeat() });
      const watcher = joined(url, room, { t: "watch", token: watch });
      await Promise.all([guest.next(isBinary(1)), watcher.next(isBinary(1))]);
      if (process.env.DEBUG_WIRE) console.log(what);
      const sender = from === "host" ? host : guest, receiver = from === "host" ? watcher : host;
      sender.ws.send(message);
      if (pageSays[i].why || refused) {
        assert.equal(await sender.closed, 1008, `${what}: ${pageSays[i].why ?? "not the sender's to send"}, but the relay took it`);
      } else {
        const got = await receiver.next((m) => Buffer.isBuffer(m) && m.equals(message));
        assert.ok(got, what);
        assert.equal(sender.ws.readyState, WebSocket.OPEN, what);
      }
      for (const c of [host, guest, watcher]) c.ws.terminate();
    }
  } finally {
    own.close();
  }
});

test("one address cannot fill the relay: its rooms and connections are capped, idle rooms end, and a new player still gets in", async () => {
  const { own, url } = await ownRelay({
    trustedProxies: ["127.0.0.1"], maxRoomsPerAddress: 3, maxConnectionsPerAddress: 12, firstPictureMs: 600, hostAwayMs: 600, helloMs: 600,
  });
  const from = (address) => ({ headers: { "X-Forwarded-For": `198.51.100.1, ${address}` } });
  const flood = from("203.0.113.7"), player = from("192.0.2.44");
  try {
    // The flood takes its rooms (none shows a picture) and then its connections.
    const rooms = [];
    for (let i = 0; i < 3; i++) rooms.push(await hostRoom(url, flood));
    const k = await joined(url, null, { t: "new" }, flood).next(isText("key"));
    const fourth = joined(url, k.room, { t: "host", key: k.key }, flood);
    assert.match((await fourth.next(isText("refused"))).why, /already hosts as many games as one may \(3\)/);
    const watchers = [];
    for (let i = 0; ; i++) {
      const w = joined(url, rooms[0].room, { t: "watch", token: rooms[0].watch }, flood);
      const opened = await Promise.race([w.opened.then(() => true), w.failed.then(() => false)]);
      if (!opened) {
        assert.match(String((await w.failed).message), /503/);
        break;
      }
      watchers.push(w);
      assert.ok(i < 20, "the flood's connections were never capped");
    }
    assert.equal(own.relay.stats().connections, 12);

    // Meanwhile someone else hosts, is joined, and plays.
    const game = await hostRoom(url, player);
    game.host.ws.send(screen(1));
    const guest = joined(url, game.room, { t: "play", token: game.play, seat: newSeat() }, player);
    assert.equal((await guest.next(isText("joined"))).role, "guest");
    await guest.next(isBinary(1));
    guest.ws.send(Buffer.from([4, 0x6c, 0]));
    await game.host.next(isBinary(4));

    // The flood's rooms never showed a picture: they end, and its watchers go.
    for (const r of rooms) assert.match((await r.host.next(isText("ended"), 3000)).why, /showed nothing/);
    for (const w of watchers) await w.closed;
    // A host that leaves for good: its room ends after a while.
    game.host.ws.terminate();
    await guest.next((m) => isText("who")(m) && !m.host);
    assert.match((await guest.next(isText("ended"), 3000)).why, /host has left/);
    // A connection that never says who it is goes too.
    const silent = client(`${url}?room=${game.room}`, flood);
    await silent.opened;
    assert.equal(await silent.closed, 1008);
    // What the flood held is its own again.
    await hostRoom(url, flood);
  } finally {
    own.close();
  }

  // An address named by a client that is not a trusted proxy counts for nothing.
  const plain = await ownRelay({ maxRoomsPerAddress: 1 });
  try {
    await hostRoom(plain.url, from("203.0.113.8"));
    const k = await joined(plain.url, null, { t: "new" }).next(isText("key"));
    const again = joined(plain.url, k.room, { t: "host", key: k.key }, from("203.0.113.9"));
    assert.match((await again.next(isText("refused"))).why, /as many games as one may \(1\)/);
  } finally {
    plain.own.close();
  }
});

test("only an answer to the relay's own ping keeps a page; the relay answers pings; the host's End is never dropped", async () => {
  const { own, url } = await ownRelay({ heartbeatMs: 150 });
  try {
    const { host, room, play, watch } = await hostRoom(url);
    host.ws.send(screen(1, 10, 10));
    // One that never answers pings but sends pongs of its own.
    const faker = joined(url, room, { t: "watch", token: watch }, { autoPong: false });
    await faker.next(isText("joined"));
    const fake = setInterval(() => faker.ws.readyState === WebSocket.OPEN && faker.ws.pong(Buffer.from("alive")), 30);
    const gone = await Promise.race([faker.closed.then(() => true), new Promise((r) => setTimeout(r, 3000, false))]);
    clearInterval(fake);
    assert.ok(gone, "pongs the relay never asked for kept a page that answers no ping");

    // 64 watchers (and the guest) ping as fast as they like; the relay answers each itself.
    const guest = joined(url, room, { t: "play", token: play, seat: newSeat() });
    await guest.next(isText("joined"));
    const watchers = await Promise.all(Array.from({ length: 64 }, async () => {
      const w = joined(url, room, { t: "watch", token: watch });
      await w.next(isText("joined"));
      return w;
    }));
    host.ws.send(JSON.stringify({ t: "ping", n: 1, rtt: 5 }));
    await host.next(isText("pong"));
    for (const w of [guest, ...watchers]) for (let n = 1; n <= 30; n++) w.ws.send(JSON.stringify({ t: "ping", n, rtt: 3 }));
    assert.equal((await guest.next((m) => isText("pong")(m) && m.n === 30)).peer, 5, "the host's round trip, for the guest's");
    await watchers[63].next((m) => isText("pong")(m) && m.n === 30);
    assert.ok(!host.got.some((m) => isText("ping")(m)), "a ping reached the host");
    host.ws.send(JSON.stringify({ t: "ping", n: 2 }));
    assert.equal((await host.next((m) => isText("pong")(m) && m.n === 2)).peer, 3, "the guest's round trip, for the host's");

    // The host has spent its texts; End still ends the room for everyone.
    for (let n = 3; n < 100; n++) host.ws.send(JSON.stringify({ t: "ping", n }));
    host.ws.send(JSON.stringify({ t: "end" }));
    for (const c of [host, guest, ...watchers]) assert.match((await c.next(isText("ended"))).why, /host ended the game/);
    assert.ok(own.relay.stats().textsDropped > 0, "the host's texts were never over the rate");
  } finally {
    own.close();
  }
});

test("a host's changes cannot be larger than its screen, nor its bytes beyond what a screen can change", async () => {
  const { own, url } = await ownRelay({});
  try {
    const { host, room, watch } = await hostRoom(url);
    host.ws.send(screen(1, 10, 10));
    const watcher = joined(url, room, { t: "watch", token: watch });
    await watcher.next(isBinary(1));
    // 64 KB of runs over the same ten cells, again and again.
    const run = [0, 0, 10, ...Array(20).fill(0x41)];
    const huge = Buffer.from([2, 0, 1, 1, 7, ...Array.from({ length: Math.floor((64 * 1024 - 5) / run.length) }, () => run).flat()]);
    host.ws.send(huge);
    assert.equal(await host.closed, 1008);
    assert.ok(!watcher.got.some(isBinary(2)), "the relay passed the changes on");

    // Whole screens as fast as a socket takes them: cut off within two seconds' worth.
    const second = await hostRoom(url);
    const big = screen(2, 80, 25);
    second.host.ws.send(big);
    const w2 = joined(url, second.room, { t: "watch", token: second.watch });
    await w2.next(isBinary(1));
    for (let i = 0; i < 1000 && second.host.ws.readyState === WebSocket.OPEN; i++) {
      second.host.ws.send(screen(i % 200, 80, 25));
      if (i % 50 === 49) await new Promise((r) => setTimeout(r, 1));
    }
    assert.equal(await second.host.closed, 1008);
    const passed = w2.got.filter(isBinary(1)).length;
    assert.ok(passed <= 2 * 60 + 2, `${passed} whole screens passed on at once`);
  } finally {
    own.close();
  }
});

test("a host that stops reading is let go once its queue passes the bound, like any page", async () => {
  const { own, url } = await ownRelay({ keysPerSecond: 1e9, maxQueuedBytes: 32 * 1024 });
  try {
    const { host, room, play } = await hostRoom(url);
    host.ws.send(screen(1, 10, 10));
    const guest = joined(url, room, { t: "play", token: play, seat: newSeat() });
    await guest.next(isBinary(1));
    host.ws.pause();
    // Keys the host never reads, until the relay lets it go.
    const started = Date.now();
    while (!guest.got.some((m) => isText("who")(m) && !m.host)) {
      assert.ok(Date.now() - started < 20000, `the host's queue grew to ${own.relay.stats().largestQueue} bytes and it was kept`);
      for (let i = 0; i < 2000; i++) guest.ws.send(Buffer.from([4, 0x6c, 0]));
      await new Promise((r) => setTimeout(r, 5));
      assert.ok(own.relay.stats().largestQueue <= 32 * 1024 + 64, "a queue passed its bound");
    }
    assert.ok(own.relay.stats().tooSlow >= 1);
    host.ws.terminate();
  } finally {
    own.close();
  }
});
