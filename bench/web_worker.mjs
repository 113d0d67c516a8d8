// The browser program in its worker: what the page's main thread still does,
// beside blank pages that only run the same 25 ms timer on their main thread
// (idle, and drawing one 8 x 8 square a tick, as a bullet); the worker's own
// cost; key and touch press to picture and the beat while both players touch
// (emulated touch); a host's match hidden behind another tab of a real window
// (Xvfb, none of the anti-throttling switches) beside a blank timer page
// hidden the same way; and Lighthouse's phone preset on every page. Each
// figure with its budget; the machine's load beside them.
//
//   node bench/web_worker.mjs SITE_DIR [--runs N] [--hidden SECONDS] [--only main,press,hidden,lighthouse]
//
// Needs the tests' npm packages (tests/web/npm_ci.sh), Chromium and Xvfb.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { centreOf, chars, chromiumPath, handMadeMap, headfulGame, headfulMatch, launchBrowser, launchHeadful, mainThreadWork, serveSite,
  until } from "../tests/web/browser.mjs";

const args = process.argv.slice(2);
const site = args[0];
if (!site) {
  console.error("usage: node bench/web_worker.mjs SITE_DIR [--runs N] [--hidden SECONDS]");
  process.exit(2);
}
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const RUNS = option("--runs", 3);
const HIDDEN_S = option("--hidden", 90);
const only = args.includes("--only") ? args[args.indexOf("--only") + 1].split(",") : null;
const measure = (part) => !only || only.includes(part);

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(" ");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const results = [];
function budget(label, ok, shown) {
  const line = `  ${ok ? "PASS" : "FAIL"}  ${label}: ${shown}`;
  results.push(line);
  console.log(line);
}

console.log(`The program in its worker (${site}), Chromium, ${os.cpus().length} CPUs, load average ${load()}`);
const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const duel = handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]);

const shows = (tab, text, timeout = 20000) =>
  tab.waitForFunction((t) => YardPage.screenText().some((l) => l.includes(t)), text, { polling: 50, timeout });

// A game page in a match on the duel map (player 2 at the right, an empty
// row to its left).
async function inMatch(context) {
  const tab = await context.newPage();
  await tab.goto(base + "game.html");
  await shows(tab, "3) Exit");
  await tab.evaluate((b) => YardPage.maps.importFile("open.dat", new Uint8Array(b)), [...duel]);
  for (const [want, keys] of [["3) Exit", "1"], ["Choice?", "5\r"], ["Map to load", "open\r"]]) {
    await shows(tab, want);
    for (const k of chars(keys)) {
      await tab.keyboard.press(k);
      await sleep(60);
    }
  }
  await shows(tab, "P1 Health");
  return tab;
}

// A page of the site's origin that runs only a 25 ms timer on its main
// thread, drawing one 8 x 8 square a tick (a bullet) or nothing.
async function blankPage(context, square) {
  const tab = await context.newPage();
  await tab.goto(base + "index.html");
  await tab.evaluate((draw) => {
    const c = document.createElement("canvas");
    c.width = 320;
    c.height = 200;
    document.body.append(c);
    const g = c.getContext("2d");
    let x = 0;
    setInterval(() => {
      if (!draw) return;
      g.fillStyle = "#000";
      g.fillRect(x, 80, 8, 8);
      x = (x + 8) % 320;
      g.fillStyle = "#ff0";
      g.fillRect(x, 80, 8, 8);
    }, 25);
  }, square);
  return tab;
}

// --- the main thread beside blank timer pages -------------------------------
if (measure("main")) {
  const browser = await launchBrowser();
  const figures = { idle: [], blank: [], bullets: [], square: [], workerIdle: [], workerBullets: [], drawMs: [] };
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext();
    const blank = await blankPage(context, false);
    figures.blank.push((await mainThreadWork(browser, blank, 4000)).busyShare);
    await blank.close();
    const square = await blankPage(context, true);
    figures.square.push((await mainThreadWork(browser, square, 4000)).busyShare);
    await square.close();
    const game = await inMatch(context);
    await sleep(500);
    const idle = await mainThreadWork(browser, game, 4000);
    figures.idle.push(idle.busyShare);
    figures.workerIdle.push(idle.worker.busyShare);
    // Bullets: player 2 fires along its empty row, one a flight; the page's
    // drawing of each picture timed on its own.
    await game.evaluate(() => {
      window.drawMs = 0;
      const show = Module._yard_web_view_show;
      Module._yard_web_view_show = () => {
        const t = performance.now();
        const r = show();
        window.drawMs += performance.now() - t;
        return r;
      };
    });
    let firing = true;
    const fire = (async () => { while (firing) { await game.keyboard.press("a"); await sleep(700); } })();
    await sleep(300);
    const drawn0 = await game.evaluate(() => window.drawMs);
    const bullets = await mainThreadWork(browser, game, 4000);
    const drawn = (await game.evaluate(() => window.drawMs)) - drawn0;
    firing = false;
    await fire;
    figures.bullets.push(bullets.busyShare);
    figures.workerBullets.push(bullets.worker.busyShare);
    figures.drawMs.push(drawn / bullets.seconds);
    await context.close();
  }
  const pct = (v) => `${(median(v) * 100).toFixed(2)}%`;
  console.log(`Main thread busy (median of ${RUNS}, Chromium's trace), load average ${load()}:`);
  console.log(`  blank 25 ms timer page ${pct(figures.blank)}, game page in an idle match ${pct(figures.idle)}` +
    ` (its worker ${pct(figures.workerIdle)})`);
  console.log(`  blank page drawing an 8x8 square a tick ${pct(figures.square)}, game page with bullets ${pct(figures.bullets)}` +
    ` (its worker ${pct(figures.workerBullets)}; of the page's, drawing the pictures ${median(figures.drawMs).toFixed(2)} ms a second)`);
  const idleRatio = median(figures.idle) / median(figures.blank);
  const bulletRatio = median(figures.bullets) / median(figures.square);
  budget("main thread in an idle match, against the blank timer page", idleRatio <= 1.2, `${idleRatio.toFixed(2)}x (budget 1.2x)`);
  budget("main thread with bullets, against the blank page drawing a square", bulletRatio <= 1.2, `${bulletRatio.toFixed(2)}x (budget 1.2x)`);
  await browser.close();
}

// --- key and touch press to picture; the beat while both players touch ----
// In a window (the browser delays a page's timers around touch input there).
if (measure("press")) {
  const headful = await launchHeadful();
  try {
    const tab = await headfulGame(headful, base + "game.html", true);
    await headfulMatch(tab, duel);
    const reset = () => tab.evaluate("YardPage.stats.keyToPicture.length = 0; YardPage.stats.keyFrames.length = 0; 0");
    const taken = async () => ({ ms: await tab.evaluate("YardPage.stats.keyToPicture.slice()"),
      frames: await tab.evaluate("YardPage.stats.keyFrames.slice()") });
    // Player 1 steps left and right along its row, by key and by touch.
    await reset();
    for (let i = 0; i < 20; i++) {
      const key = i % 2 ? "ArrowRight" : "ArrowLeft";
      const code = i % 2 ? 39 : 37;
      await tab.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key, code: key, windowsVirtualKeyCode: code });
      await tab.send("Input.dispatchKeyEvent", { type: "keyUp", key, code: key, windowsVirtualKeyCode: code });
      await sleep(150);
    }
    const keys = await taken();
    await reset();
    const left = await centreOf(tab, "#touch-player1 .move .left"), right = await centreOf(tab, "#touch-player1 .move .right");
    const touch = (type, points) => tab.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    for (let i = 0; i < 20; i++) {
      const at = i % 2 ? right : left;
      await touch("touchStart", [{ x: at.x, y: at.y, id: 1 }]);
      await sleep(30);
      await touch("touchEnd", []);
      await sleep(120);
    }
    const touched = await taken();
    console.log(`Press to picture in a match (median of 20, a window under Xvfb), load average ${load()}:`);
    console.log(`  keyboard ${median(keys.ms).toFixed(1)} ms, touch ${median(touched.ms).toFixed(1)} ms (most ${Math.max(...touched.ms).toFixed(1)})`);
    budget("touch press to picture", median(touched.ms) <= 50, `${median(touched.ms).toFixed(1)} ms (budget 2 frames, 50 ms)`);
    budget("key press to picture", median(keys.ms) <= 15.5, `${median(keys.ms).toFixed(1)} ms (budget 15.5 ms)`);
    // Both players hold a direction with a finger each.
    const p1 = await centreOf(tab, "#touch-player1 .move .down"), p2 = await centreOf(tab, "#touch-player2 .move .up");
    const n0 = await tab.evaluate("YardPage.stats.deadlines.length");
    for (let i = 0; i < 10; i++) {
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
    budget("the mean beat while both players touch", Math.abs(beat - 25) < 0.25, `${beat.toFixed(2)} ms over ${framesIn} frames (budget 25.0)`);
  } finally {
    await headful.close();
  }
}

// --- a host hidden behind another tab ---------------------------------------
if (measure("hidden")) {
  const headful = await launchHeadful();
  const guests = await launchBrowser();
  try {
    const host = await headfulGame(headful, base + "game.html");
    await host.evaluate(`document.getElementById("online-start").click()`);
    await until(host, "YardPage.links() !== null");
    const guest = await (await guests.newContext()).newPage();
    await guest.goto((await host.evaluate("YardPage.links()")).play);
    await shows(guest, "3) Exit");
    await headfulMatch(host, duel);
    await shows(guest, "P1 Health");
    await guest.evaluate(() => {
      const draw = Module.yardPage.draw;
      window.pictures = [];
      Module.yardPage.draw = (...a) => { window.pictures.push(performance.now()); return draw(...a); };
    });
    // The blank timer page beside it, in the same window.
    const blank = await headful.open(base + "index.html");
    await blank.evaluate("window.ticks = 0; setInterval(() => { window.ticks++; }, 25); 0");
    const cover = await headful.open("about:blank");
    await cover.front();
    await until(host, `document.visibilityState === "hidden"`);
    await until(blank, `document.visibilityState === "hidden"`);
    const frames0 = await host.evaluate("YardPage.stats.wakeups"), ticks0 = await blank.evaluate("window.ticks");
    const hostFrom = await host.evaluate("performance.now()");
    const from = await guest.evaluate(() => performance.now());
    const t0 = Date.now();
    for (const end = Date.now() + HIDDEN_S * 1000; Date.now() < end;) {
      await guest.keyboard.press("a");
      await sleep(700);
    }
    const seconds = (Date.now() - t0) / 1000;
    const to = await guest.evaluate(() => performance.now());
    const stillHidden = await host.evaluate(`document.visibilityState === "hidden"`);
    const ticks = (await blank.evaluate("window.ticks")) - ticks0;
    const ends = await host.evaluate(`YardPage.stats.deadlines.filter((t) => t >= ${hostFrom})`);
    // Each gap between samples as the frames it spans (a late frame's pause
    // can be over before it begins, and leave no sample).
    const framesIn = ends.slice(1).reduce((n, t, i) => n + Math.max(1, Math.round((t - ends[i]) / 25)), 0);
    const hostRate = ends.length > 1 ? framesIn / ((ends[ends.length - 1] - ends[0]) / 1000) : 0;
    const shown = await guest.evaluate(([a, b]) => window.pictures.filter((t) => t >= a && t <= b), [from, to]);
    // While a bullet flies, each frame is a picture: their median spacing.
    const gaps = shown.slice(1).map((t, i) => t - shown[i]);
    const guestRate = gaps.length ? 1000 / median(gaps) : 0;
    console.log(`Hidden behind another tab for ${seconds.toFixed(0)} s (a window under Xvfb, no anti-throttling switches), load average ${load()}:`);
    console.log(`  the host's match ${hostRate.toFixed(1)} frames a second (${(await host.evaluate("YardPage.stats.wakeups")) - frames0} wake-ups);` +
      ` the guest's pictures ${guestRate.toFixed(1)} a second while a bullet flies (median spacing; ${(shown.length / seconds).toFixed(1)} overall,` +
      ` a bullet flying 24 frames of 28); the blank page's 25 ms timer ${(ticks / seconds).toFixed(2)} a second`);
    budget("host hidden: the match's frame rate", stillHidden && Math.abs(hostRate - 40) < 0.5, `${hostRate.toFixed(1)} a second (budget 40.0)`);
    budget("host hidden: the guest's pictures", Math.abs(guestRate - 40) < 1, `${guestRate.toFixed(1)} a second (budget 40.0)`);
  } finally {
    await headful.close();
    await guests.close();
  }
}

// --- Lighthouse's phone preset on every page --------------------------------
if (measure("lighthouse")) {
  const lighthouseDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "tests", "web", "node_modules", "lighthouse");
  const { default: lighthouse } = await import(pathToFileURL(path.join(lighthouseDir, "core", "index.js")));
  const { version } = JSON.parse(readFileSync(path.join(lighthouseDir, "package.json"), "utf8"));
  const profile = mkdtempSync(path.join(os.tmpdir(), "yard-lighthouse-"));
  const chrome = spawn(chromiumPath(), ["--headless=new", "--no-sandbox", "--remote-debugging-port=0", `--user-data-dir=${profile}`,
    "about:blank"], { stdio: ["ignore", "ignore", "pipe"] });
  try {
    const port = await new Promise((resolve, reject) => {
      let text = "";
      chrome.on("exit", () => reject(new Error("Chromium ended")));
      chrome.stderr.on("data", (d) => {
        text += d;
        const m = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(text);
        if (m) resolve(Number(m[1]));
      });
    });
    // Every page of the site, the game page the one that runs a program at
    // its first load; each with all four of Lighthouse's scores.
    const categories = ["performance", "accessibility", "best-practices", "seo"];
    for (const page of ["game.html", "editor.html", "index.html", "maps.html", "replay.html"]) {
      const blocking = [], scores = Object.fromEntries(categories.map((c) => [c, []]));
      for (let run = 0; run < RUNS; run++) {
        const { lhr } = await lighthouse(base + page, { port, output: "json", logLevel: "error", onlyCategories: categories });
        blocking.push(lhr.audits["total-blocking-time"].numericValue);
        for (const c of categories) scores[c].push(Math.round(lhr.categories[c].score * 100));
      }
      console.log(`Lighthouse ${version}` +
        `, phone preset (simulated 4x CPU), ${page} (median of ${RUNS}), load average ${load()}: total blocking time ` +
        `${median(blocking).toFixed(0)} ms, ` + categories.map((c) => `${c} ${median(scores[c])}`).join(", "));
      budget(`${page}: blocking time on a phone`, median(blocking) < 50, `${median(blocking).toFixed(0)} ms (budget 50 ms)`);
    }
  } finally {
    const ended = new Promise((r) => chrome.once("exit", r));
    chrome.kill();
    await ended;
    rmSync(profile, { recursive: true, force: true });
  }
}

server.close();
console.log("Budgets:");
for (const line of results) console.log(line);
process.exit(results.some((l) => l.includes("FAIL")) ? 1 : 0);
