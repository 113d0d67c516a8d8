// Fingers on the touch controls leave the match's beat alone: the browser
// runs a page's timers late while a touch starts (about 70 ms in a window),
// which the program's frame waits no longer are. Emulated touch (the
// devtools protocol's) in Chromium with a window, as a player starts it
// (under an X server of its own), where the browser does that.
//
//   YARD_SITE=build-web/site node --test tests/web/touch_beat_test.mjs
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { base, centreOf, handMadeMap, headfulGame, headfulMatch, launchHeadful, useSite } from "./browser.mjs";

useSite();

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const haveXvfb = spawnSync("sh", ["-c", "command -v Xvfb"]).status === 0;
// In CI a missing X server fails the test instead of skipping it.
const skip = !haveXvfb && process.env.CI !== "true" ? "no Xvfb (Debian: apt-get install xvfb)" : false;

test("a touch press shows within 2 frames, and the beat stays 25.0 ms while both players touch", { skip }, async () => {
  const headful = await launchHeadful();
  try {
    const tab = await headfulGame(headful, base + "game.html", true);
    await headfulMatch(tab, handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]));
    const touch = (type, points) => tab.send("Input.dispatchTouchEvent", { type, touchPoints: points });

    // Player 1 steps left and right with taps.
    await tab.evaluate("YardPage.stats.keyToPicture.length = 0");
    const left = await centreOf(tab, "#touch-player1 .move .left"), right = await centreOf(tab, "#touch-player1 .move .right");
    for (let i = 0; i < 8; i++) {
      const at = i % 2 ? right : left;
      await touch("touchStart", [{ x: at.x, y: at.y, id: 1 }]);
      await sleep(40);
      await touch("touchEnd", []);
      await sleep(160);
    }
    const ms = await tab.evaluate("YardPage.stats.keyToPicture.slice()");
    assert.ok(ms.length >= 8, `only ${ms.length} of 8 taps reached a picture`);
    assert.ok(ms.every((t) => t <= 50), `ms from a tap to its picture (2 frames: 50): ${ms.map((t) => t.toFixed(0)).join(", ")}`);

    // Both players hold a direction, a finger each, and lift and press again.
    const p1 = await centreOf(tab, "#touch-player1 .move .down"), p2 = await centreOf(tab, "#touch-player2 .move .up");
    const n0 = await tab.evaluate("YardPage.stats.deadlines.length");
    for (let i = 0; i < 6; i++) {
      await touch("touchStart", [{ x: p1.x, y: p1.y, id: 1 }, { x: p2.x, y: p2.y, id: 2 }]);
      await sleep(400);
      await touch("touchEnd", []);
      await sleep(100);
    }
    const ends = await tab.evaluate(`YardPage.stats.deadlines.slice(${n0})`);
    // A frame whose pause was over before the program came to it (a late
    // frame the beat makes up) has no sample of its own: each gap counts as
    // the frames it spans, so only the beat's drift moves the mean.
    const framesIn = ends.slice(1).reduce((n, t, i) => n + Math.max(1, Math.round((t - ends[i]) / 25)), 0);
    const beat = (ends[ends.length - 1] - ends[0]) / framesIn;
    assert.ok(Math.abs(beat - 25) < 0.25, `the mean beat was ${beat.toFixed(2)} ms over ${framesIn} frames while both players touched`);
  } finally {
    await headful.close();
  }
});
