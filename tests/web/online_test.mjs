// Playing from two places: a host's page, a guest's page from the play link
// and a watcher's from the watch link, each in a browser profile of its own,
// through the site's relay on the loopback address.
//
//   YARD_SITE=build-web/site node --test tests/web/online_test.mjs
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import path from "node:path";

import { serve } from "../../platform/web/serve.mjs";
import { chars, launchBrowser, openPageAt, screenText, typeKeys, waitForText } from "./browser.mjs";

const site = process.env.YARD_SITE;
assert.ok(site, "set YARD_SITE (the built site)");

let server, browser, base;
before(async () => {
  // A host's page that is gone for good is given up on in seconds, not a minute.
  server = await serve(path.resolve(site), 0, "127.0.0.1", { relay: { hostAwayMs: 3000 } });
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.close();
});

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
  await waitForStatus(guest, /other keyboard · the host is here · 1 watching · round trip \d+ ms/);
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

test("without a relay the online button says so, and solo play goes on", async () => {
  // A plain static server: every upgrade refused.
  const plain = await serve(site, 0);
  plain.removeAllListeners("upgrade");
  plain.on("upgrade", (req, socket) => socket.end("HTTP/1.1 404 Not Found\r\n\r\n"));
  const context = await browser.newContext();
  const tab = await openPageAt(context, `http://127.0.0.1:${plain.address().port}/game.html`);
  await waitForText(tab, "3) Exit");
  await tab.click("#online-start");
  await waitForStatus(tab, /No relay is reachable/);
  assert.equal(await tab.evaluate(() => YardPage.links()), null);
  await typeKeys(tab, ["1"]);
  await waitForText(tab, "Map");
  await context.close();
  plain.close();
});
