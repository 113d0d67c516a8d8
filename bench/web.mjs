// The browser build's figures in headless Chromium, each with its budget:
// page weight (every byte a first visit transfers), start to title menu, the
// main thread's work and the frame period in a match, wake-ups at a key wait
// and the time from a key to the picture. The main thread's work is the time
// Chromium itself counts in the page's tasks (the devtools protocol's
// TaskDuration, every task of the renderer's main thread), beside the same
// for a blank page whose only work is a timer every 25 ms; nothing the page
// counts itself. Prints the machine's load beside them.
//
//   node bench/web.mjs SITE_DIR [--runs N] [--json FILE]
//
// --json writes the budgets' verdicts to FILE (for bench/slowed.sh).
//
// Needs the tests' npm packages (tests/web/npm_ci.sh) and Chromium.
import { readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";

import { launchBrowser, mainThreadWork, serveSite } from "../tests/web/browser.mjs";

const args = process.argv.slice(2);
const site = args[0];
if (!site) {
  console.error("usage: node bench/web.mjs SITE_DIR [--runs N]");
  process.exit(2);
}
const runsAt = args.indexOf("--runs");
const RUNS = runsAt >= 0 ? Number(args[runsAt + 1]) : 5;
const jsonAt = args.indexOf("--json");
const verdicts = {};

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
const fmt = (v, d = 2) => v.toFixed(d);
const results = [];
function budget(label, ok, shown) {
  verdicts[label] = [ok ? "PASS" : "FAIL", shown];
  results.push(`  ${ok ? "PASS" : "FAIL"}  ${label}: ${shown} (load ${load()})`);
}

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(" ");
console.log(`Browser build (${site}), headless Chromium, ${os.cpus().length} CPUs, load average ${load()}`);

const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchBrowser();

// --- page weight: every byte of a first visit --------------------------------
// Every request of the page's load, the program's worker's included, from the
// navigation until the network has been quiet for a second after the title
// menu: the response's headers and its body as received (compressed or not),
// as the browser reports them (Playwright's request sizes, from the devtools
// protocol's network events of the page and of its workers); one that failed
// counts what it transferred. The files gzipped one by one are printed beside
// it for comparison.
const KB = 1000;
for (const [page, program] of [["game.html", "yardgame"], ["editor.html", "yardedit"]]) {
  const context = await browser.newContext();
  const sent = new Map();
  const finished = (r) => {
    sent.set(r, { url: r.url(), bytes: 0, done: false });
    sent.get(r).sizes = r.sizes().then((z) => {
      sent.get(r).bytes = z.responseHeadersSize + z.responseBodySize;
      sent.get(r).done = true;
    }, () => { sent.get(r).done = true; });
  };
  context.on("requestfinished", finished);
  context.on("requestfailed", finished);
  context.on("request", (r) => { if (!sent.has(r)) sent.set(r, { url: r.url(), bytes: 0, done: false }); });
  const tab = await context.newPage();
  await tab.goto(base + page);
  await tab.waitForFunction(() => YardPage.screenText().some((l) => l.trim() !== ""), null, { timeout: 15000 });
  await tab.waitForLoadState("networkidle");
  await tab.waitForTimeout(1000);
  await Promise.all([...sent.values()].map((r) => r.sizes).filter(Boolean));
  const open = [...sent.values()].filter((r) => !r.done);
  if (open.length) console.log(`  ${page}: still loading at the end: ${open.map((r) => r.url).join(", ")}`);
  const responses = [...sent.values()];
  const total = responses.reduce((a, r) => a + r.bytes, 0);
  const files = [page, "program.css", "program_base.js", "program.js", "program_worker.js", "yardpage.js", "yardpage.wasm",
    `${program}.js`, `${program}.wasm`];
  const gzipped = files.reduce((a, f) => {
    try { return a + gzipSync(readFileSync(path.join(site, f)), { level: 9 }).length; } catch { return a; }
  }, 0);
  console.log(`  ${page}: ${fmt(total / 1000, 1)} kB sent in ${responses.length} responses (` +
    responses.map((r) => `${path.basename(new URL(r.url).pathname) || "/"} ${fmt(r.bytes / 1000, 1)}`).join(", ") +
    `); its files gzipped one by one: ${fmt(gzipped / 1000, 1)} kB`);
  budget(`${page}: a first visit transfers under 120 KB, headers included`, total < 120 * KB && open.length === 0,
    `${total} bytes in ${responses.length} requests${open.length ? `, ${open.length} not finished` : ""}`);
  await context.close();
}

// The main thread's budgets, as ratios to the blank page with a timer every
// 25 ms (the least any page paced like it costs): an idle match, and bullets
// flying (keys and a picture every frame).
const IDLE_RATIO = 3;
const BULLETS_RATIO = 10;

async function fresh(page) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(base + page);
  return { context, tab };
}
const showing = (tab, text) =>
  tab.waitForFunction((t) => YardPage.screenText().some((l) => l.includes(t)), text, { polling: "raf", timeout: 15000 });

// Share of the page's main thread busy over `ms`, from the browser's own
// task accounting (at a key wait, where the trace's own work would show).
async function busyShare(tab, ms) {
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send("Performance.enable");
  const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const t0 = await task();
  await tab.waitForTimeout(ms);
  return ((await task()) - t0) / (ms / 1000);
}

try {
  // --- start to title menu ----------------------------------------------
  const titles = [];
  for (let i = 0; i < RUNS; i++) {
    const { context, tab } = await fresh("game.html");
    await showing(tab, "1) The Game");
    titles.push(await tab.evaluate(() => YardPage.stats.lastDrawAt));
    await context.close();
  }
  console.log(`  start to title menu (from the page's navigation), ms: median ${fmt(median(titles), 0)}, ` +
    `all ${titles.map((t) => fmt(t, 0)).join(" ")}`);
  budget("title menu within 1.0 s (calibration) + 200 ms of the page starting", median(titles) <= 1200,
    `${fmt(median(titles), 0)} ms`);

  // --- a key wait: wake-ups ---------------------------------------------
  {
    const { context, tab } = await fresh("game.html");
    await showing(tab, "1) The Game");
    await tab.waitForTimeout(300);
    const w0 = await tab.evaluate(() => YardPage.stats.wakeups);
    const busy = await busyShare(tab, 5000);
    const w1 = await tab.evaluate(() => YardPage.stats.wakeups);
    const perSecond = (w1 - w0) / 5;
    console.log(`  title menu (a key wait), 5 s: ${fmt(perSecond)} wake-ups a second, main thread busy ${fmt(busy * 100)}%`);
    budget("at a key wait, no more than 2 wake-ups a second", perSecond <= 2, `${fmt(perSecond)} a second`);
    await context.close();
  }

  // --- a match: frame period, key to picture ----------------------------
  {
    const { context, tab } = await fresh("game.html");
    await showing(tab, "1) The Game");
    for (const k of ["1", "1", "Enter"]) await tab.keyboard.press(k);
    await showing(tab, "P1 Health");
    await tab.waitForTimeout(500);
    const n0 = await tab.evaluate(() => YardPage.stats.deadlines.length);
    const busy = await busyShare(tab, 5000);
    const ends = await tab.evaluate((n) => YardPage.stats.deadlines.slice(n), n0);
    // The trace, for the count of tasks (it adds work of its own, so the
    // busy share is not taken from it).
    const work = await mainThreadWork(browser, tab, 5000);
    const periods = ends.slice(1).map((t, i) => t - ends[i]);
    const sd = Math.sqrt(mean(periods.map((p) => (p - mean(periods)) ** 2)));
    const p99 = [...periods].sort((a, b) => a - b)[Math.floor(periods.length * 0.99)];
    console.log(`  idle match, 5 s: ${periods.length} frames, period mean ${fmt(mean(periods), 3)} ms, ` +
      `sd ${fmt(sd, 3)}, p99 ${fmt(p99)}, median ${fmt(median(periods), 3)}; main thread busy ${fmt(busy * 100)}% ` +
      `(TaskDuration), ${fmt(work.tasksPerSecond, 1)} tasks a second (Chromium's trace, which saw ` +
      `${fmt(work.busyShare * 100)}% busy)`);
    budget("idle match: mean frame period 25.0 ms +- 0.1", Math.abs(mean(periods) - 25) <= 0.1, `${fmt(mean(periods), 3)} ms`);
    // Beside it, the least any page paced like it costs: a blank page whose
    // only work is a timer every 25 ms.
    let floor;
    {
      const blank = await browser.newContext();
      const page = await blank.newPage();
      await page.setContent(`<script>let next = performance.now();
        (function tick() { next += 25; setTimeout(tick, Math.max(1, Math.ceil(next - performance.now()))); })();
        </script>`);
      await page.waitForTimeout(500);
      floor = await busyShare(page, 5000);
      console.log(`  beside it, a blank page with a timer every 25 ms: main thread busy ${fmt(floor * 100)}% ` +
        `(TaskDuration; load ${load()})`);
      await blank.close();
    }
    budget(`idle match: main thread busy at most ${IDLE_RATIO} times the blank page's`, busy <= IDLE_RATIO * floor,
      `${fmt(busy * 100)}% against ${fmt(floor * 100)}% (${fmt(busy / floor)}x)`);
    budget("idle match: under 100 main-thread tasks a second", work.tasksPerSecond < 100,
      `${fmt(work.tasksPerSecond, 1)} a second`);

    // Player 2 fires right every 0.25 s: two or three bullets in flight, a
    // picture every frame.
    let firing = true;
    const shots = (async () => {
      while (firing) {
        await tab.keyboard.press("d");
        await tab.waitForTimeout(250);
      }
    })();
    await tab.waitForTimeout(500);
    const bullets = await busyShare(tab, 5000);
    firing = false;
    await shots;
    // (The key presses and a picture every frame are in these tasks too.)
    console.log(`  bullets flying, 5 s: main thread busy ${fmt(bullets * 100)}% (TaskDuration)`);
    budget(`bullets flying: main thread busy at most ${BULLETS_RATIO} times the blank page's`,
      bullets <= BULLETS_RATIO * floor, `${fmt(bullets * 100)}% against ${fmt(floor * 100)}% (${fmt(bullets / floor)}x)`);

    // Presses at odd moments of the frame; Player 1 steps left and back.
    await tab.evaluate(() => { YardPage.stats.keyToPicture.length = 0; YardPage.stats.keyFrames.length = 0; });
    for (let i = 0; i < 30; i++) {
      await tab.keyboard.press(i % 2 ? "ArrowRight" : "ArrowLeft");
      await tab.waitForTimeout(70 + ((i * 37) % 60));
    }
    const { lat, frames } = await tab.evaluate(() => ({ lat: YardPage.stats.keyToPicture.slice(),
      frames: YardPage.stats.keyFrames.slice() }));
    // A match frame reads the keyboard as it starts, so a key shows in the
    // picture of the frame after the pause it came in: one pause ends
    // between the key and its picture, and never two.
    const late = frames.filter((f) => f > 1).length;
    console.log(`  key to picture in a match, ${lat.length} keys: median ${fmt(median(lat))} ms, ` +
      `max ${fmt(Math.max(...lat))} ms; frame pauses ended in between: at most ${Math.max(...frames)}`);
    budget("a key reaches the picture within one frame", lat.length >= 25 && late === 0,
      `${late} of ${lat.length} keys later than the next frame; max ${fmt(Math.max(...lat))} ms`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}

console.log(`  load average after: ${load()}`);
console.log("Browser budgets:");
for (const r of results) console.log(r);
if (jsonAt >= 0) writeFileSync(args[jsonAt + 1], JSON.stringify(verdicts, null, 1));
process.exit(results.some((r) => r.includes("FAIL")) ? 1 : 0);
