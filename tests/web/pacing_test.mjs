// How the page paces a match: on timers, one wake-up a frame, not a spin of
// yields that keeps a thread busy (a laptop's or a phone's battery); the
// beat in the program's worker, the page's main thread left nearly idle.
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, mainThreadWork, openPageAt, toMatch, useSite } from "./browser.mjs";

useSite();

test("an idle match wakes the program about once a frame and the page's main thread seldom, counted by the browser's trace", async () => {
  const context = await browser.newContext();
  const tab = await openPageAt(context, base + "game.html");
  await toMatch(tab, 1);
  const frames0 = await tab.evaluate(() => YardPage.stats.deadlines.length);
  const work = await mainThreadWork(browser, tab, 2000);
  const frames = (await tab.evaluate(() => YardPage.stats.deadlines.length)) - frames0;
  // 40 frames a second; the trace sees them go by in the worker, and little
  // else; the main thread hears of them a few times a second.
  const { worker } = work;
  assert.ok(frames >= 40, `only ${frames} frames in ${work.seconds.toFixed(1)} s: the match did not run`);
  assert.ok(worker.tasksPerSecond >= 20, `the trace saw ${worker.tasksPerSecond.toFixed(0)} worker tasks a second: none of the frames`);
  assert.ok(worker.tasksPerSecond < 200,
    `${worker.tasksPerSecond.toFixed(0)} worker tasks a second in an idle match (40 frames a second)`);
  assert.ok(work.tasksPerSecond < 20,
    `${work.tasksPerSecond.toFixed(0)} main-thread tasks a second in an idle match: the page does the program's work`);
  await context.close();
});
