// Fingers on the touch controls leave the match's beat alone: the browser
// runs a page's timers late while a touch starts, which the program's frame
// waits no longer are. Emulated touch (the devtools protocol's), on a
// 1024 x 768 touch screen.
//
//   YARD_SITE=build-web/site node --test tests/web/touch_beat_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, handMadeMap, toMatch, useSite, waitForText } from "./browser.mjs";

useSite();

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("a touch press shows within 2 frames, and the beat stays 25.0 ms while both players touch", async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
  const tab = await context.newPage();
  const cdp = await context.newCDPSession(tab);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await tab.goto(base + "game.html");
  await waitForText(tab, "3) Exit");
  const duel = handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]);
  await tab.evaluate((b) => YardPage.maps.importFile("open.dat", new Uint8Array(b)), [...duel]);
  await toMatch(tab, 5, "open");
  const centre = async (selector) => {
    const b = await tab.locator(selector).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });

  // Player 1 steps left and right with taps.
  await tab.evaluate(() => { YardPage.stats.keyFrames.length = 0; });
  const left = await centre("#touch-player1 .move .left"), right = await centre("#touch-player1 .move .right");
  for (let i = 0; i < 8; i++) {
    const at = i % 2 ? right : left;
    await touch("touchStart", [{ x: at.x, y: at.y, id: 1 }]);
    await sleep(40);
    await touch("touchEnd", []);
    await sleep(160);
  }
  const frames = await tab.evaluate(() => YardPage.stats.keyFrames.slice());
  assert.ok(frames.length >= 8, `only ${frames.length} of 8 taps reached a picture`);
  assert.ok(frames.every((f) => f <= 2), `frames from a tap to its picture: ${frames.join(", ")}`);

  // Both players hold a direction, a finger each, and lift and press again.
  const p1 = await centre("#touch-player1 .move .down"), p2 = await centre("#touch-player2 .move .up");
  const n0 = await tab.evaluate(() => YardPage.stats.deadlines.length);
  for (let i = 0; i < 6; i++) {
    await touch("touchStart", [{ x: p1.x, y: p1.y, id: 1 }, { x: p2.x, y: p2.y, id: 2 }]);
    await sleep(400);
    await touch("touchEnd", []);
    await sleep(100);
  }
  const ends = await tab.evaluate((n) => YardPage.stats.deadlines.slice(n), n0);
  const beat = (ends[ends.length - 1] - ends[0]) / (ends.length - 1);
  assert.ok(Math.abs(beat - 25) < 0.25, `the mean beat was ${beat.toFixed(2)} ms over ${ends.length} frames while both players touched`);
  await context.close();
});
