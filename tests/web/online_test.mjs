// Playing from two places: a host's page, a guest's page from the play link
// and a watcher's from the watch link, each in a browser profile of its own,
// through the site's relay on the loopback address. A match played so is
// kept on every page, which offers its link.
//
//   YARD_SITE=build-web/site node --test tests/web/online_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import net from "node:net";
import path from "node:path";

import { serve } from "../../platform/web/serve.mjs";
import { base, browser, chars, openPageAt, screenText, server, site, typeKeys, useSite, waitForText } from "./browser.mjs";

// A host's page that is gone for good is given up on in seconds, not a minute.
useSite({ relay: { hostAwayMs: 3000 } });

// A server closed with the pages still connected to it.
const shut = (s) => {
  s.relay.close("The test is over.");
  s.closeAllConnections();
  s.close();
};

// A hash of the canvas's pixels, and the size.
const pixels = (tab) => tab.evaluate(() => {
  const c = document.getElementById("canvas");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let h = 2166136261;
  for (let i = 0; i < d.length; i++) h = Math.imul(h ^ d[i], 16777619);
  return `${c.width}x${c.height}:${h >>> 0}`;
});

// Waits until every page shows what the host shows, cells and pixels.
async function sameAsHost(host, others, what) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const want = [JSON.stringify(await screenText(host)), await pixels(host)];
    const got = await Promise.all(others.map(async (t) => [JSON.stringify(await screenText(t)), await pixels(t)]));
    if (got.every((g) => g[0] === want[0] && g[1] === want[1])) return;
    if (Date.now() > deadline) {
      const rows = JSON.parse(got.find((g) => g[0] !== want[0])?.[0] ?? "[]");
      assert.fail(`${what}: a page does not show the host's picture${rows.length ? ":\n" + rows.join("\n") : " (pixels differ)"}`);
    }
    await host.waitForTimeout(50);
  }
}

const waitForStatus = (tab, re) => tab.waitForFunction((s) => new RegExp(s).test(document.getElementById("online-status")?.textContent ?? ""), re.source);

async function hearts(tab) {
  const rows = await screenText(tab);
  const healthRow = rows[rows.findIndex((r) => r.includes("P1 Health")) + 1] ?? "";
  const count = (code, from, to) => [...healthRow.slice(from, to)].filter((c) => c.charCodeAt(0) === code).length;
  return { p1: count(3, 0, 20), p2: count(3, 20, 40) };
}

test("a match played from a host's and a guest's page, watched from a third, to its end", async () => {
  const contexts = await Promise.all([0, 1, 2].map(() => browser.newContext()));
  const [hostContext, guestContext, watchContext] = contexts;
  const host = await openPageAt(hostContext, base + "game.html");
  await waitForText(host, "3) Exit");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const links = await host.evaluate(() => YardPage.links());
  assert.match(links.play, /#play=[A-Za-z0-9_-]{44}$/);
  assert.match(links.watch, /#watch=[A-Za-z0-9_-]{44}$/);

  let guest = await openPageAt(guestContext, links.play);
  const watcher = await openPageAt(watchContext, links.watch);
  await waitForText(guest, "3) Exit");
  await waitForText(watcher, "3) Exit");
  await waitForStatus(host, /other player is here · 1 watching · round trip \d+ ms/);
  await waitForStatus(guest, /you have the other keyboard \(by agreement you play Player 1, ☺\) · the host is here · 1 watching · round trip \d+ ms/);
  await waitForStatus(watcher, /you are watching · the host is here · 1 watching/);
  await sameAsHost(host, [guest, watcher], "the title");

  // The menu from both keyboards: the guest chooses the game, the host map 1.
  await typeKeys(guest, ["1"]);
  await waitForText(host, "Map");
  // A key the prompt refuses beeps on every page.
  await typeKeys(guest, ["ArrowUp"]);
  for (const tab of [host, guest, watcher]) await tab.waitForFunction(() => YardPage.stats.beeps === 1);
  await typeKeys(host, chars("1\r"));
  await waitForText(guest, "P1 Health");
  await sameAsHost(host, [guest, watcher], "the match's start");

  // A watcher's keys change nothing: Player 2's moves and shots from its page.
  const before = JSON.stringify(await screenText(host));
  await typeKeys(watcher, ["t", "g", "h", "f", "w", "a"], 80);
  await host.waitForTimeout(300);
  assert.equal(JSON.stringify(await screenText(host)), before, "a watcher's key reached the match");

  // Player 1 (the guest's keyboard) shoots left through the crates into
  // Player 2; Player 2 (the host's) fires upwards now and then.
  const shoot = async (until) => {
    for (let shots = 0; shots < 40; shots++) {
      if (await until()) return;
      await guest.keyboard.press("l");
      if (shots % 5 === 2) await host.keyboard.press("w");
      await guest.waitForTimeout(500);
    }
  };
  await shoot(async () => (await hearts(host)).p2 <= 3);
  assert.ok((await hearts(host)).p2 <= 3, "the guest's shots did not hit");

  // The guest drops mid-match and comes back with the same link: the whole
  // picture at once, and the seat is theirs again.
  await guest.close();
  await waitForStatus(host, /waiting for the other player to come back/);
  guest = await openPageAt(guestContext, links.play);
  await waitForText(guest, "P1 Health");
  await waitForStatus(guest, /you have the other keyboard/);
  await sameAsHost(host, [guest, watcher], "after the guest came back");

  await shoot(async () => (await screenText(host)).some((r) => r.includes("Again y/N")));
  await waitForText(host, "Again y/N", 2000);
  assert.deepEqual(await hearts(host), { p1: 5, p2: 0 });
  await sameAsHost(host, [guest, watcher], "the match's end");
  // The host's record reaches the others' pages, which offer it as the host's does.
  const linkOf = async (tab) => {
    await tab.waitForSelector("#watch-again:visible");
    await tab.click("#share-match");
    await tab.waitForSelector("#match-link:visible");
    const link = await tab.inputValue("#match-link");
    await tab.focus("#canvas");  // the keys the game's again
    return link;
  };
  const [hostLink, guestLink, watcherLink] = await Promise.all([host, guest, watcher].map(linkOf));
  assert.match(guestLink, /replay\.html#match=[A-Za-z0-9_-]+$/);
  assert.equal(guestLink, hostLink, "the guest's link is the host's");
  assert.equal(watcherLink, hostLink, "the watcher's link is the host's");
  for (const tab of [guest, watcher]) assert.equal(await tab.evaluate(() => YardReplays.list().length), 1, "the match kept there");
  const ended = (await screenText(host)).slice(0, 21);
  const fresh = await browser.newContext();
  const replay = await fresh.newPage();
  await replay.goto(guestLink);
  await waitForText(replay, "Spc pause");
  await replay.keyboard.press("End");
  await waitForText(replay, " end");
  assert.deepEqual((await screenText(replay)).slice(0, 21), ended, "the link's last picture is the host's");
  await fresh.close();
  await typeKeys(guest, chars("n\r"));
  await waitForText(host, "3) Exit");
  await sameAsHost(host, [guest, watcher], "back at the title");

  // A second person on the play link while the seat is taken watches, and is told so.
  const second = await openPageAt(await browser.newContext(), links.play);
  await waitForStatus(second, /Someone else has the other keyboard: you are watching/);
  await waitForStatus(host, /2 watching/);

  // The host's page closes: the others wait for it a while, then say the game has ended.
  await host.close();
  await waitForStatus(watcher, /waiting for the host's page to come back/);
  for (const tab of [guest, watcher, second]) {
    await tab.waitForSelector("#ended:not([hidden])");
    assert.match(await tab.textContent("#ended-text"), /The host has left: the game has ended/);
  }
  for (const c of contexts) await c.close();
});

test("without online play's scripts, or without a relay, the online button says so, and solo play goes on", async () => {
  // A plain static server: every upgrade refused.
  const plain = await serve(site, 0);
  plain.removeAllListeners("upgrade");
  plain.on("upgrade", (req, socket) => socket.end("HTTP/1.1 404 Not Found\r\n\r\n"));
  const context = await browser.newContext();
  // The page fetches online play's scripts when the button is first
  // pressed: the first time they do not come, the next they do.
  let blocked = 0;
  await context.route(/\/program_online\.js$/, (route) => (blocked++ ? route.continue() : route.abort()));
  const tab = await openPageAt(context, `http://127.0.0.1:${plain.address().port}/game.html`);
  await waitForText(tab, "3) Exit");
  assert.equal(blocked, 0, "fetched before it was needed");
  await tab.click("#online-start");
  await waitForStatus(tab, /Online play cannot start: program_online\.js could not be loaded\. Press the button to try again/);
  await tab.click("#online-start");
  await waitForStatus(tab, /No relay is reachable/);
  assert.equal(await tab.locator("#online-start").count(), 1, "one button");
  assert.equal(await tab.evaluate(() => YardPage.links()), null);
  await typeKeys(tab, ["1"]);
  await waitForText(tab, "Map");
  await context.close();
  plain.close();
});

// A page's way to the relay through a cable the test can pull: `drop()` cuts
// the page's side only (the relay's stays open, as when a phone changes
// networks); `moveTo(port)` sends every new connection to another server and
// cuts the old ones on both sides (a relay that restarts, or another taking
// its rooms).
async function cable(port) {
  const pairs = new Set();
  let target = port;
  const front = net.createServer((page) => {
    const relay = net.connect(target, "127.0.0.1");
    const pair = { page, relay };
    pairs.add(pair);
    page.pipe(relay);
    relay.pipe(page);
    const gone = () => pairs.delete(pair);
    for (const s of [page, relay]) s.on("error", gone).on("close", gone);
    page.on("close", () => { if (!pair.silent) relay.destroy(); });
    relay.on("close", () => page.destroy());
  });
  await new Promise((r) => front.listen(0, "127.0.0.1", r));
  return {
    base: `http://127.0.0.1:${front.address().port}/`,
    drop: () => {
      for (const p of pairs) {
        p.silent = true;
        p.page.unpipe(p.relay);
        p.relay.unpipe(p.page);
        p.page.destroy();
      }
    },
    moveTo: (to) => {
      target = to;
      for (const p of pairs) {
        p.page.destroy();
        p.relay.destroy();
      }
    },
    close: () => front.close(),
  };
}

const status = (tab) => tab.textContent("#online-status");

async function hostedGame(at) {
  const contexts = await Promise.all([0, 1, 2].map(() => browser.newContext()));
  const host = await openPageAt(contexts[0], at + "game.html");
  await waitForText(host, "3) Exit");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const links = await host.evaluate(() => YardPage.links());
  const guest = await openPageAt(contexts[1], links.play);
  const watcher = await openPageAt(contexts[2], links.watch);
  await waitForStatus(host, /other player is here · 1 watching/);
  return { contexts, host, guest, watcher, links, close: () => Promise.all(contexts.map((c) => c.close())) };
}

test("only the play link's own player has the keyboard, and what would end the program only takes that player out of the online game", async () => {
  const g = await hostedGame(base);
  const { host, guest, watcher, links } = g;
  await waitForText(guest, "3) Exit");

  // The watch link's token does not open the other keyboard.
  const forged = await openPageAt(await browser.newContext(), links.watch.replace("#watch=", "#play="));
  await forged.waitForSelector("#ended:not([hidden])");
  assert.match(await forged.textContent("#ended-text"), /This link's key is not this game's/);
  await forged.context().close();

  // A second person on the play link watches; their keys go nowhere, and they stay.
  const second = await openPageAt(await browser.newContext(), links.play);
  await waitForStatus(second, /you are watching · the host is here.*Someone else has the other keyboard/);
  await typeKeys(second, ["1", "2"]);
  await host.waitForTimeout(300);
  assert.ok((await screenText(host)).some((r) => r.includes("3) Exit")), "a watcher's key reached the game");
  assert.equal(await second.isHidden("#ended"), true, "the second person was cut off");

  // The guest's "3" at the title and Esc in a match: they leave, the host's program goes on.
  const cases = [
    // [what, the keys to where it is, the key that would end the program]
    ["3 at the title", [], "3"],
    ["Esc in a match", chars("11\r"), "Escape"],
  ];
  let player = guest;
  for (const [what, keys, last] of cases) {
    await typeKeys(player, keys);
    if (keys.length) await waitForText(host, "P1 Health");
    await typeKeys(player, [last]);
    await player.waitForSelector("#ended:not([hidden])");
    assert.match(await player.textContent("#ended-text"), /You left the online game/, what);
    await waitForStatus(host, /the other keyboard is free.*The other player left the online game/);
    await waitForStatus(watcher, /the host is here/);
    assert.equal(await host.evaluate(() => YardPage.stats.ended), false, `${what}: the host's program ended`);
    // The seat is free for the next one on the play link.
    player = await openPageAt(await browser.newContext(), links.play);
    await waitForStatus(player, /you have the other keyboard/);
  }
  await waitForText(host, "P1 Health");
  await g.close();
});

test("pages come back by themselves: a guest after a silent drop, everyone after a relay restart or the host's reload, with the same links", async () => {
  const relays = [server];
  const line = await cable(server.address().port);
  try {
    const g = await hostedGame(line.base);
    const { host, guest, watcher, links } = g;
    await waitForText(guest, "3) Exit");
    await typeKeys(guest, chars("11\r"));
    await waitForText(host, "P1 Health");

    const joins = (tab) => tab.evaluate(() => YardPage.online.joins);
    const rejoined = (tabs, counts) => Promise.all(tabs.map((t, i) => t.waitForFunction((n) => YardPage.online.joins > n, counts[i])));
    const all = [host, guest, watcher];

    // The guest's side of its connection goes; the relay's stays open.
    let counts = await Promise.all(all.map(joins));
    line.drop();
    await rejoined(all, counts);
    await waitForStatus(guest, /you have the other keyboard.* · the host is here/);
    await sameAsHost(host, [guest, watcher], "after a silent drop");
    const before = JSON.stringify(await screenText(host));
    await guest.keyboard.press("l");
    await host.waitForFunction((b) => JSON.stringify(YardPage.screenText()) !== b, before);

    // A relay that knows nothing of the room, as after a restart.
    const fresh = await serve(path.resolve(site), 0, "127.0.0.1", {});
    relays.push(fresh);
    counts = await Promise.all(all.map(joins));
    line.moveTo(fresh.address().port);
    await rejoined(all, counts);
    await waitForStatus(host, /other player is here · 1 watching/);
    await waitForStatus(guest, /you have the other keyboard.* · the host is here/);
    await sameAsHost(host, [guest, watcher], "after the relay restarted");
    assert.deepEqual(await host.evaluate(() => YardPage.links()), links);
    assert.equal(fresh.relay.stats().rooms, 1);

    // The host's page reloads: its room again, the same links; the others
    // wait for it where they are.
    await host.reload();
    await waitForText(host, "3) Exit");
    await host.waitForFunction(() => YardPage.online.joins === 1);
    await waitForStatus(host, /other player is here · 1 watching/);
    assert.deepEqual(await host.evaluate(() => YardPage.links()), links);
    await sameAsHost(host, [guest, watcher], "after the host's page reloaded");
    await g.close();
  } finally {
    line.close();
    if (relays[1]) shut(relays[1]);
  }
});

test("a damaged link says so and how to get a good one; a game that is not there says that, and nothing else", async () => {
  const g = await hostedGame(base);
  const link = g.links.play;
  const cases = [
    // [what, the link opened, what the page says]
    ["cut short by two characters", link.slice(0, -2), /This link is damaged/],
    ["with a chat program's full stop", `${link}.`, /This link is damaged/],
    ["with a bracket", `${link})`, /This link is damaged/],
    ["of a game that is not there", link.replace(/=.{22}/, "=AAAAAAAAAAAAAAAAAAAAAA"), /There is no such game/],
  ];
  for (const [what, url, says] of cases) {
    const context = await browser.newContext();
    const tab = await openPageAt(context, url);
    await tab.waitForSelector("#ended:not([hidden])");
    assert.match(await tab.textContent("#ended-text"), says, what);
    assert.equal((await status(tab)).trim(), "", `${what}: the status line still says something`);
    assert.equal(await tab.isVisible("#online-start"), false, `${what}: a Play online button`);
    await context.close();
  }
  await g.close();
});

test("each page shows what its player can use: Play online before the import, the host's links on their lines at 1280x800, no import on a guest's page", async () => {
  const contexts = await Promise.all([0, 1].map(() => browser.newContext({ viewport: { width: 1280, height: 800 } })));
  const host = await openPageAt(contexts[0], base + "game.html");
  await waitForText(host, "3) Exit");
  const order = await host.evaluate(() => [...document.querySelector(".controls").children].map((e) => (e.querySelector("#import") ? "import" : e.id)));
  assert.ok(order.indexOf("online") < order.indexOf("import"), `Play online comes after the import: ${order}`);
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const rows = await host.evaluate(() => ["play", "watch"].map((k) => {
    const input = document.getElementById(`online-${k}`), copy = input.nextElementSibling;
    const [a, b] = [input.getBoundingClientRect(), copy.getBoundingClientRect()];
    return { top: a.top, copyTop: b.top, height: a.height, right: b.right };
  }));
  for (const r of rows) {
    assert.ok(Math.abs(r.top + r.height / 2 - (r.copyTop + r.height / 2)) < r.height, "a Copy button is not beside its link");
    assert.ok(r.right <= 1280, "a Copy button is past the window's edge");
  }
  assert.ok(rows[1].top >= rows[0].top + rows[0].height, "the two links share a line");

  const guest = await openPageAt(contexts[1], (await host.evaluate(() => YardPage.links())).play);
  await waitForText(guest, "3) Exit");
  await waitForStatus(guest, /you play Player 1/);
  for (const sel of ["#import", "#maps", "#maps-label"]) {
    assert.equal(await guest.evaluate((s) => { const e = document.querySelector(s); return !!e && !!(e.offsetParent || e.closest("label")?.offsetParent); }, sel), false, `${sel} shows on a guest's page`);
  }
  await waitForStatus(host, /you play Player 2/);
  for (const c of contexts) await c.close();
});
