// The browser build's figures in headless Chromium, each with its budget:
// page weight, start to title menu, frame period, wake-ups at a key wait and
// the time from a key to the picture. Prints the machine's load beside them.
//
//   node bench/web.mjs SITE_DIR [--runs N]
//
// Needs the tests' npm packages (tests/web/npm_ci.sh) and Chromium.
import { readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";

import { launchBrowser, serveSite } from "../tests/web/browser.mjs";

const args = process.argv.slice(2);
const site = args[0];
if (!site) {
  console.error("usage: node bench/web.mjs SITE_DIR [--runs N]");
  process.exit(2);
}
const runsAt = args.indexOf("--runs");
const RUNS = runsAt >= 0 ? Number(args[runsAt + 1]) : 5;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
const fmt = (v, d = 2) => v.toFixed(d);
const results = [];
function budget(label, ok, shown) {
  results.push(`  ${ok ? "PASS" : "FAIL"}  ${label}: ${shown}`);
}

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(" ");
console.log(`Browser build (${site}), headless Chromium, ${os.cpus().length} CPUs, load average ${load()}`);

// --- page weight: everything a page loads, gzipped ----------------------
for (const [page, program] of [["game.html", "yardgame"], ["editor.html", "yardedit"]]) {
  const files = [page, "page_contract.js", "shell.js", "style.css", "pads.js", "pads.css", `${program}.js`, `${program}.wasm`];
  let total = 0;
  const parts = files.map((f) => {
    const n = gzipSync(readFileSync(path.join(site, f)), { level: 9 }).length;
    total += n;
    return `${f} ${fmt(n / 1024, 1)}`;
  });
  console.log(`  ${page}: ${fmt(total / 1024, 1)} KiB gzipped (${parts.join(", ")})`);
  budget(`${page} under 200 KB gzipped`, total < 200 * 1000, `${fmt(total / 1000, 1)} kB`);
}

const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchBrowser();

async function fresh(page) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(base + page);
  return { context, tab };
}
const showing = (tab, text) =>
  tab.waitForFunction((t) => YardPage.screenText().some((l) => l.includes(t)), text, { polling: "raf", timeout: 15000 });

// Share of the page's main thread busy over `ms`, from the browser's own
// task accounting.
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
    const periods = ends.slice(1).map((t, i) => t - ends[i]);
    const sd = Math.sqrt(mean(periods.map((p) => (p - mean(periods)) ** 2)));
    const p99 = [...periods].sort((a, b) => a - b)[Math.floor(periods.length * 0.99)];
    console.log(`  idle match, 5 s: ${periods.length} frames, period mean ${fmt(mean(periods), 3)} ms, ` +
      `sd ${fmt(sd, 3)}, p99 ${fmt(p99)}, median ${fmt(median(periods), 3)}; main thread busy ${fmt(busy * 100)}%`);
    budget("mean frame period 25.0 ms +- 0.3", Math.abs(mean(periods) - 25) <= 0.3, `${fmt(mean(periods), 3)} ms`);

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
process.exit(results.some((r) => r.includes("FAIL")) ? 1 : 0);
