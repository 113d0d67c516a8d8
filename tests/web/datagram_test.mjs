// The host's and the guest's ends of the data channel, under Node, over a
// simulated link that loses and reorders messages both ways.
//
//   node --test tests/web/datagram_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import "../../platform/web/site/wire.js";
import "../../platform/web/site/datagram.js";

const { host: hostEnd, guest: guestEnd, PICTURE } = globalThis.YardDatagram;

// A seeded generator, so a failure can be run again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// A match-like run of views: a few cells change each frame, now and then the
// cursor or the whole screen, and once the screen's size.
function views(count, rnd) {
  let columns = 40, rows = 25;
  const make = () => {
    const v = new Uint8Array(6 + columns * rows * 2);
    v.set([columns, rows, 0, 1, 1, 7]);
    return v;
  };
  let v = make();
  const out = [];
  for (let f = 0; f < count; f++) {
    v = v.slice();
    if (f === Math.floor(count / 2)) {
      columns = 80;
      v = make();
    }
    const changes = rnd() < 0.05 ? columns * rows : 1 + Math.floor(rnd() * 12);
    for (let i = 0; i < changes; i++) {
      const cell = Math.floor(rnd() * columns * rows);
      v[6 + cell * 2] = Math.floor(rnd() * 256);
      v[6 + cell * 2 + 1] = Math.floor(rnd() * 256);
    }
    if (rnd() < 0.1) v.set([rnd() < 0.5 ? 1 : 0, 1 + Math.floor(rnd() * rows), 1 + Math.floor(rnd() * columns)], 2);
    out.push(v);
  }
  return out;
}

// Messages in flight, each delivered after its delay unless lost.
function link(rnd, loss, jitterMs) {
  const flying = [];
  return {
    send(data, now, to) {
      if (data && rnd() >= loss) flying.push({ at: now + 5 + rnd() * jitterMs, data: Uint8Array.from(data), to });
    },
    deliver(now) {
      const due = flying.filter((m) => m.at <= now).sort((a, b) => a.at - b.at);
      for (const m of due) flying.splice(flying.indexOf(m), 1);
      return due;
    },
  };
}

// A match of `frames` pictures 25 ms apart with the guest typing now and
// then; what each end saw.
function play({ frames, loss, jitterMs, seed, keysEvery = 3 }) {
  const rnd = random(seed);
  const pictures = views(frames, rnd);
  const host = hostEnd(), guest = guestEnd();
  const net = link(rnd, loss, jitterMs);
  const shown = [], taken = [], typed = [];
  const step = (now) => {
    for (const m of net.deliver(now)) {
      if (m.to === "guest") {
        const r = guest.receive(m.data, now);
        if (r.view) shown.push(r.view);
        net.send(r.reply, now, "host");
      } else {
        const r = host.receive(m.data, now);
        taken.push(...r.keys);
        net.send(r.reply, now, "guest");
      }
    }
    net.send(host.due(now), now, "guest");
    net.send(guest.due(now), now, "host");
  };
  let now = 0;
  for (let f = 0; f < frames; f++, now += 25) {
    net.send(host.picture(pictures[f], now), now, "guest");
    if (f % keysEvery === 0) {
      const code = 1 + ((f * 7) % 0x1ff);
      typed.push(code);
      net.send(guest.key(code, now), now, "host");
    }
    for (let t = now; t < now + 25; t += 5) step(t);
  }
  // The screen rests on its last picture: the link settles.
  for (let t = now; t < now + 3000; t += 5) step(t);
  return { pictures, shown, taken, typed };
}

const key = (v) => Buffer.from(v).toString("base64");

test("over loss and reordering the guest shows only host pictures, in order, ending on the newest; keys are taken once each, in order", () => {
  const cases = [
    { name: "no loss", loss: 0, jitterMs: 0 },
    { name: "2% loss, reordered", loss: 0.02, jitterMs: 40 },
    { name: "5% loss, reordered", loss: 0.05, jitterMs: 40 },
    { name: "a third lost, reordered", loss: 0.33, jitterMs: 80 },
  ];
  for (const c of cases) {
    for (const seed of [1, 2, 3]) {
      const { pictures, shown, taken, typed } = play({ frames: 400, seed, ...c });
      const at = new Map(pictures.map((v, i) => [key(v), i]));
      let last = -1;
      for (const v of shown) {
        const i = at.get(key(v));
        assert.ok(i !== undefined, `${c.name}, seed ${seed}: the guest showed a picture the host never had`);
        assert.ok(i > last, `${c.name}, seed ${seed}: picture ${i} shown after ${last}`);
        last = i;
      }
      assert.equal(last, pictures.length - 1, `${c.name}, seed ${seed}: the guest did not reach the last picture`);
      assert.deepEqual(taken, typed, `${c.name}, seed ${seed}: keys taken`);
      if (!c.loss) assert.equal(shown.length, pictures.length, "without loss every picture is shown");
    }
  }
});

test("a picture message changes only what changed since the picture the guest holds", () => {
  const host = hostEnd(), guest = guestEnd();
  const v1 = new Uint8Array(6 + 40 * 25 * 2);
  v1.set([40, 25, 0, 1, 1, 7]);
  const v2 = v1.slice();
  v2[6 + 10 * 2] = 65;
  const v3 = v2.slice();
  v3[6 + 500 * 2] = 66;
  const first = host.picture(v1);
  assert.equal(first[0], PICTURE);
  assert.ok(first.length > 2000, "the first picture is the whole screen");
  const ack = guest.receive(first).reply;
  host.receive(ack);
  const second = host.picture(v2);   // lost
  assert.ok(second.length < 30);
  const third = host.picture(v3);    // from v1: both changed cells
  const r = guest.receive(third);
  assert.deepEqual(r.view, v3);
  assert.ok(third.length < 40, `${third.length} bytes for two cells`);
  assert.equal(host.picture(v3), null, "nothing changed, nothing sent");
  assert.equal(guest.receive(second).view, null, "a late picture is dropped");
});

test("a picture comes from an untouched copy of the guest's base, and one that shows the base again still reaches it", () => {
  const host = hostEnd(), guest = guestEnd();
  const v1 = new Uint8Array(6 + 40 * 25 * 2);
  v1.set([40, 25, 0, 1, 1, 7]);
  const v2 = v1.slice();
  v2[6 + 10 * 2] = 65;
  const v3 = v1.slice();
  v3[6 + 500 * 2] = 66;
  host.receive(guest.receive(host.picture(v1)).reply);
  // Both from picture 1: the guest's answer to the first is lost.
  assert.deepEqual(guest.receive(host.picture(v2)).view, v2);
  assert.deepEqual(guest.receive(host.picture(v3)).view, v3);
  const again = host.picture(v1);
  assert.ok(again, "the guest's own base, shown again, is sent");
  const r = guest.receive(again);
  assert.deepEqual(r.view, v1);
  assert.equal(guest.shown, 4);
  assert.ok(r.reply, "and answered");
});

test("damaged messages change nothing at either end", () => {
  const host = hostEnd(), guest = guestEnd();
  const v = new Uint8Array(6 + 40 * 25 * 2);
  v.set([40, 25, 0, 1, 1, 7]);
  const good = host.picture(v);
  const cut = good.slice(0, good.length - 1);
  const wrongSize = good.slice();
  wrongSize[14] = 81;
  const badCursor = good.slice();
  badCursor[17] = 41;
  for (const [name, data] of [["cut", cut], ["too wide", wrongSize], ["cursor off the screen", badCursor], ["empty", new Uint8Array(0)]]) {
    assert.equal(guest.receive(data).view, null, name);
  }
  assert.deepEqual(guest.receive(good).view, v);
  const changes = (runs) => Uint8Array.of(PICTURE, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 7, ...runs);
  for (const [name, runs] of [["past the end", [0xe7, 3, 2, 1, 1, 1, 1]], ["count 0", [0, 0, 0]], ["cut run", [0, 0, 2, 1]], ["out of order", [5, 0, 1, 1, 1, 0, 0, 1, 1, 1]]]) {
    assert.equal(guest.receive(changes(runs)).view, null, name);
  }
  assert.equal(guest.shown, 1);
  for (const [name, data] of [["a code past the keys", Uint8Array.of(17, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2)], ["cut", Uint8Array.of(17, 0, 0, 0, 0, 1, 0, 0, 0, 2, 65, 0)], ["code 0", Uint8Array.of(17, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)]]) {
    assert.deepEqual(host.receive(data).keys, [], name);
  }
  assert.deepEqual(host.receive(Uint8Array.of(17, 0, 0, 0, 0, 1, 0, 0, 0, 1, 65, 0)).keys, [65]);
});

test("keys faster than anyone types wait at the guest, and are all taken, in order, at the typing rate", () => {
  const host = hostEnd(), guest = guestEnd();
  const typed = Array.from({ length: 64 }, (_, i) => 1 + i);
  let message;
  for (const code of typed) message = guest.key(code, 0);
  assert.equal(guest.key(99, 0), null, "past what may wait, the page is told");
  const taken = [];
  const first = host.receive(message, 0);
  taken.push(...first.keys);
  assert.ok(first.keys.length <= 20, `${first.keys.length} keys taken at once`);
  let now = 0;
  for (; taken.length < typed.length && now < 2000; now += 10) {
    const again = guest.due(now);
    if (!again) continue;
    const r = host.receive(again, now);
    taken.push(...r.keys);
    guest.receive(r.reply, now);
  }
  assert.deepEqual(taken, typed);
  assert.ok(now >= 300 && now <= 700, `64 keys took ${now} ms, not about half a second`);
});

test("the host's end times the round trip from a picture's first sending to the guest's saying it holds it", () => {
  const host = hostEnd(), guest = guestEnd();
  const v1 = new Uint8Array(6 + 40 * 25 * 2);
  v1.set([40, 25, 0, 1, 1, 7]);
  const v2 = v1.slice();
  v2[6] = 65;
  const v3 = v2.slice();
  v3[8] = 66;
  assert.equal(host.roundTrip, null, "a round trip before any answer");
  const first = host.picture(v1, 100);
  const second = host.picture(v2, 125);
  host.due(190);   // sent again: the first sending still counts
  const holdsFirst = guest.receive(first, 150).reply;
  const holdsSecond = guest.receive(second, 160).reply;
  host.receive(holdsFirst, 160);
  assert.equal(host.roundTrip, 60);
  host.receive(holdsSecond, 205);
  assert.equal(host.roundTrip, 80);
  host.receive(holdsFirst, 300);   // late: it says nothing new
  assert.equal(host.roundTrip, 80);
  host.picture(v3, 310);
  assert.equal(host.roundTrip, 80, "a picture not answered yet leaves it as it was");
});
