// The players' data channel in real pages: a match over it with packets
// lost, a match whose pages can send no datagrams at all (the relay carries
// it), and one whose pages reach each other only through a TURN server.
// Each runs its server, browser and TURN server in a network namespace of
// its own, where nftables loses or blocks packets without touching the
// machine's other traffic.
//
// Needs root (network namespaces, nftables), ip, nft, Chromium, and for the
// TURN case coturn's turnserver; without them it skips, and in CI (CI=true)
// it fails.
//
//   YARD_SITE=build-web/site node --test tests/web/direct_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { chars, screenText, typeKeys, waitForText } from "./browser.mjs";
import { browserIn, match, missing, namespace, serveIn, status, turnIn, waitForStatus } from "./netns.mjs";

// A skip where the tools are missing, a failure in CI.
function needs(t, turn = false) {
  const why = missing(turn);
  if (!why) return false;
  if (process.env.CI === "true") assert.fail(why);
  t.skip(why);
  return true;
}

// Every picture the host's page shows and every one the guest's page
// draws, as text, from now on.
async function record(host, guest) {
  await host.evaluate(() => {
    const viewText = (v) => Array.from(v, (b) => b.toString(16).padStart(2, "0")).join("");
    window.hostPictures = [];
    const online = YardPage.online;
    const view = online.view;
    online.view = (v) => {
      window.hostPictures.push(viewText(v));
      view(v);
    };
  });
  await guest.evaluate(() => {
    const viewText = (v) => Array.from(v, (b) => b.toString(16).padStart(2, "0")).join("");
    window.guestPictures = [];
    const show = Module._yard_web_view_show;
    Module._yard_web_view_show = () => {
      const at = Module._yard_web_view_buffer(), h = Module.HEAPU8;
      window.guestPictures.push(viewText(h.subarray(at, at + 6 + h[at] * h[at + 1] * 2)));
      return show();
    };
  });
}

// Player 1 (the guest's keyboard) into the match, shooting, Player 2 (the
// host's) moving now and then, for `ms`.
async function play(host, guest, ms) {
  await typeKeys(guest, ["1"]);
  await waitForText(host, "Map");
  await typeKeys(host, chars("1\r"));
  await waitForText(guest, "P1 Health");
  await shoot(host, guest, ms);
}

// The same, in a match already begun.
async function shoot(host, guest, ms) {
  const until = Date.now() + ms;
  for (let i = 0; Date.now() < until; i++) {
    await guest.keyboard.press(["l", "i", "j", "k"][i % 4]);
    if (i % 3 === 0) await host.keyboard.press(["t", "f", "g", "h"][i % 4]);
    await guest.waitForTimeout(60);
  }
}

async function sameScreens(host, guest, what) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const [a, b] = await Promise.all([screenText(host), screenText(guest)]);
    if (JSON.stringify(a) === JSON.stringify(b)) return;
    if (Date.now() > deadline) assert.fail(`${what}: the guest's screen is not the host's:\n${b.join("\n")}`);
    await host.waitForTimeout(50);
  }
}

// Random loss of datagrams, both ways: each passes two hooks on its way.
const loss = (perHook) => `
table inet yardloss {
  chain input { type filter hook input priority 0; meta l4proto udp numgen random mod 1000 < ${perHook} drop; }
  chain output { type filter hook output priority 0; meta l4proto udp numgen random mod 1000 < ${perHook} drop; }
}`;

test("over a data channel that loses about 5% of its packets, the guest shows only the host's pictures, in order", { timeout: 120000 }, async (t) => {
  if (needs(t)) return;
  const ns = namespace();
  let browser;
  try {
    const base = await serveIn(ns);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /direct link/);
    await waitForStatus(host, /direct link/);
    ns.nft(loss(25));
    await record(host, guest);
    await play(host, guest, 8000);
    await sameScreens(host, guest, "after the match");
    const [hostPictures, guestPictures] = await Promise.all([host.evaluate(() => window.hostPictures), guest.evaluate(() => window.guestPictures)]);
    assert.ok(guestPictures.length > 50, `only ${guestPictures.length} pictures reached the guest`);
    const at = new Map(hostPictures.map((p, i) => [p, i]));
    let last = -1;
    for (const p of guestPictures) {
      const i = at.get(p);
      assert.ok(i !== undefined, "the guest drew a picture the host never had");
      assert.ok(i >= last, `the host's picture ${i} drawn after its ${last}`);
      last = i;
    }
    assert.match(await status(guest), /direct link/, "the channel held");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});

test("where no datagram gets through, the match goes on through the relay and the page says so, and takes a direct link once one can open", { timeout: 120000 }, async (t) => {
  if (needs(t)) return;
  const ns = namespace();
  let browser;
  try {
    ns.nft("table inet yardblock { chain output { type filter hook output priority 0; meta l4proto udp drop; }\n}\n");
    const base = await serveIn(ns);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /through the relay \(no direct channel could be opened\)/);
    await play(host, guest, 2000);
    await sameScreens(host, guest, "through the relay");
    // The network lets datagrams through again: the guest tries once more.
    ns.nft("delete table inet yardblock\n");
    await waitForStatus(guest, /direct link/, 30000);
    await waitForStatus(host, /direct link/);
    await record(host, guest);
    await shoot(host, guest, 2000);
    await sameScreens(host, guest, "over the direct link opened later");
    assert.ok((await guest.evaluate(() => window.guestPictures.length)) > 10, "the pictures did not come over the channel");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});

test("pages that reach each other only through a TURN server play a match over it", { timeout: 120000 }, async (t) => {
  if (needs(t, true)) return;
  const ns = namespace();
  let browser;
  try {
    const turn = turnIn(ns);
    const base = await serveIn(ns, ["--turn", turn.file]);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /direct link/).catch(async (e) => {
      assert.fail(`${e.message}\n${await status(guest)}\nthe TURN server's log:\n${turn.logged().slice(-3000)}`);
    });
    await record(host, guest);
    await play(host, guest, 2000);
    await sameScreens(host, guest, "through TURN");
    assert.ok((await guest.evaluate(() => window.guestPictures.length)) > 10, "the pictures did not come over the channel");
    // The TURN server writes its log in its own time.
    for (const until = Date.now() + 10000; !/ALLOCATE processed, success/.test(turn.logged()) && Date.now() < until;) {
      await host.waitForTimeout(100);
    }
    assert.match(turn.logged(), /ALLOCATE processed, success/, "the TURN server made no allocation");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});

// From the host's key event to the host's screen showing what it did.
const keyToScreen = (tab, key) => Promise.all([
  tab.evaluate(() => new Promise((resolve) => {
    const before = JSON.stringify(YardPage.screenText());
    document.addEventListener("keydown", () => {
      const at = performance.now();
      const look = () => (JSON.stringify(YardPage.screenText()) !== before ? resolve(performance.now() - at) : requestAnimationFrame(look));
      look();
    }, { once: true, capture: true });
  })),
  tab.waitForTimeout(50).then(() => tab.keyboard.press(key)),
]).then(([ms]) => ms);

test("with even delay on, the host's keys wait as long as the guest's keys take over the direct link, not the relay's round trip", { timeout: 120000 }, async (t) => {
  if (needs(t)) return;
  const ns = namespace();
  let browser;
  try {
    // The relay far away; the pages beside each other.
    const relayOneWay = 600;
    const base = await serveIn(ns, ["--relay-delay", String(relayOneWay)]);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(host, /round trip \d+ ms · direct link/);
    await typeKeys(guest, ["1"]);
    await waitForText(host, "Map");
    await typeKeys(host, chars("1\r"));
    await waitForText(host, "P1 Health");
    await host.check("#online-even");
    await host.locator("#canvas").focus();
    const times = [];
    for (const key of ["h", "f", "h", "f", "h"]) times.push(await keyToScreen(host, key));
    const median = times.sort((a, b) => a - b)[2];
    assert.ok(median < relayOneWay / 2, `the host's key took ${Math.round(median)} ms to show (${times.map(Math.round)})`);
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});
