// An online match whose host puts another tab in front: the host's Chromium
// has a window (under an X server of its own) and none of the switches that
// keep hidden pages' timers at full speed, as a player's has none, and the
// guest's pictures still come at the match's 40 a second. The guest's page
// is an ordinary headless one.
//
//   YARD_SITE=build-web/site node --test tests/web/hidden_host_test.mjs
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { base, browser, chars, handMadeMap, headfulGame, headfulMatch, launchHeadful, openPageAt, typeKeys, until, useSite,
  waitForText } from "./browser.mjs";

useSite();

const HIDDEN_MS = 65000;
const haveXvfb = spawnSync("sh", ["-c", "command -v Xvfb"]).status === 0;
// In CI a missing X server fails the test instead of skipping it.
const skip = !haveXvfb && process.env.CI !== "true" ? "no Xvfb (Debian: apt-get install xvfb)" : false;

test("a host's page hidden behind another tab for over a minute keeps the guest's pictures at 40 a second", { skip }, async () => {
  const headful = await launchHeadful();
  try {
    // Player 2 fires left along an empty row, again and again: every frame
    // of a bullet's flight is a picture for the guest.
    const duel = handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]);
    const host = await headfulGame(headful, base + "game.html");
    await host.evaluate(`document.getElementById("online-start").click()`);
    await until(host, "YardPage.links() !== null", "the host's room");
    const guest = await openPageAt(await browser.newContext(), (await host.evaluate("YardPage.links()")).play);
    await waitForText(guest, "3) Exit");
    await headfulMatch(host, duel);
    await waitForText(guest, "P1 Health");

    // Each picture the guest draws, and a timer on the host's page that
    // shows what the browser does to a hidden page's own timers.
    await guest.evaluate(() => {
      const draw = Module.yardPage.draw;
      window.pictures = [];
      Module.yardPage.draw = (...args) => {
        window.pictures.push(performance.now());
        return draw(...args);
      };
    });
    await host.evaluate("window.ticks = 0; setInterval(() => { window.ticks++; }, 25); 0");

    // A second tab of the host's window in front of it.
    const cover = await headful.open("about:blank");
    await cover.front();
    await until(host, `document.visibilityState === "hidden"`, "the host's page hidden");
    const ticks0 = await host.evaluate("window.ticks");
    const from = await guest.evaluate(() => performance.now());
    for (const end = Date.now() + HIDDEN_MS; Date.now() < end;) await typeKeys(guest, chars("a"), 700);
    const to = await guest.evaluate(() => performance.now());
    assert.equal(await host.evaluate("document.visibilityState"), "hidden", "the host's page came to the front");
    const ticks = (await host.evaluate("window.ticks")) - ticks0;

    const seconds = (to - from) / 1000;
    const shown = await guest.evaluate(([a, b]) => window.pictures.filter((t) => t >= a && t <= b), [from, to]);
    const gaps = shown.slice(1).map((t, i) => t - shown[i]).sort((a, b) => a - b);
    const median = gaps[Math.floor(gaps.length / 2)];
    // The hidden page's own 25 ms timer ran about once a second: the browser
    // did throttle it.
    assert.ok(ticks / seconds < 5, `the hidden host's own timer ran ${(ticks / seconds).toFixed(1)} times a second: not throttled`);
    // A bullet flies 24 of every 28 frames.
    assert.ok(shown.length / seconds >= 30,
      `the guest drew ${(shown.length / seconds).toFixed(1)} pictures a second in ${seconds.toFixed(0)} s with the host hidden`);
    assert.ok(median > 20 && median < 30, `the guest's pictures came ${median.toFixed(1)} ms apart (median), not 25`);
  } finally {
    await headful.close();
  }
});
