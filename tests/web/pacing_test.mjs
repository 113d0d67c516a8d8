// How the page paces a match: on timers, one wake-up a frame, not a spin of
// yields that keeps the main thread busy (a laptop's or a phone's battery).
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, mainThreadWork, openPageAt, toMatch, useSite } from "./browser.mjs";

useSite();

test("an idle match wakes the page about once a frame, counted by the browser's trace", async () => {
  const context = await browser.newContext();
  const tab = await openPageAt(context, base + "game.html");
  await toMatch(tab, 1);
  const frames0 = await tab.evaluate(() => YardPage.stats.deadlines.length);
  const work = await mainThreadWork(browser, tab, 2000);
  const frames = (await tab.evaluate(() => YardPage.stats.deadlines.length)) - frames0;
  // 40 frames a second; the trace sees them go by, and little else.
  assert.ok(frames >= 40, `only ${frames} frames in ${work.seconds.toFixed(1)} s: the match did not run`);
  assert.ok(work.tasksPerSecond >= 20, `the trace saw ${work.tasksPerSecond.toFixed(0)} tasks a second: none of the frames`);
  assert.ok(work.tasksPerSecond < 200,
    `${work.tasksPerSecond.toFixed(0)} main-thread tasks a second in an idle match (40 frames a second)`);
  await context.close();
});
