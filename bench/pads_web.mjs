// The game page's gamepads and touch controls in headless Chromium: how soon
// a gamepad press is a key for the program and a picture (beside the
// keyboard's key to picture in the same match), what the pads cost while none is
// there, and whether a match played on the touch controls has longer frames
// than one played at the keyboard. Gamepads are scripted (navigator.
// getGamepads answers what this script sets); touches are the devtools
// protocol's touch input.
//
//   node bench/pads_web.mjs build-web/site
import os from "node:os";
import path from "node:path";

import { launchBrowser, serveSite } from "../tests/web/browser.mjs";

const site = process.argv[2];
if (!site) {
  console.error("usage: node bench/pads_web.mjs SITE_DIR");
  process.exit(2);
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const pct = (v, p) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * p))];
const fmt = (v, d = 2) => v.toFixed(d);
const load = () => os.loadavg()[0].toFixed(2);
const results = [];
const budget = (label, ok, shown) => results.push(`  ${ok ? "PASS" : "FAIL"}  ${label}: ${shown}`);

console.log(`Gamepads and touch on the game page (${path.resolve(site)}), headless Chromium, ${os.cpus().length} CPUs, load average ${load()}`);

const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchBrowser();

function gamepadShim() {
  const pads = [];
  window.__pads = {
    plug(i) {
      pads[i] = { index: i, id: "bench pad", connected: true, mapping: "standard", timestamp: 0,
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })), axes: [0, 0, 0, 0] };
      window.dispatchEvent(new Event("gamepadconnected"));
    },
    set(i, b, down) {
      pads[i].buttons[b].pressed = down;
      pads[i].buttons[b].value = down ? 1 : 0;
    },
  };
  navigator.getGamepads = () => pads.slice();
}

const showing = (tab, text) =>
  tab.waitForFunction((t) => YardPage.screenText().some((l) => l.includes(t)), text, { polling: "raf", timeout: 15000 });

async function busyShare(tab, ms) {
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send("Performance.enable");
  const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const t0 = await task();
  await tab.waitForTimeout(ms);
  return ((await task()) - t0) / (ms / 1000);
}

// The page's composited frames: intervals between animation frames over ms.
async function animationFrames(tab, ms) {
  return tab.evaluate((ms) => new Promise((resolve) => {
    const times = [];
    const end = performance.now() + ms;
    const step = (t) => {
      times.push(t);
      if (t < end) requestAnimationFrame(step);
      else resolve(times.slice(1).map((x, i) => x - times[i]));
    };
    requestAnimationFrame(step);
  }), ms);
}

try {
  // --- press to key ------------------------------------------------------
  {
    const context = await browser.newContext();
    await context.addInitScript(gamepadShim);
    const tab = await context.newPage();
    await tab.goto(base + "game.html");
    await showing(tab, "1) The Game");
    const busyNone = await busyShare(tab, 5000);
    const framesNone = await tab.evaluate(() => YardPads.stats.frames);
    await tab.evaluate(() => window.__pads.plug(0));
    await tab.waitForTimeout(4500);  // the note has gone
    const busyPad = await busyShare(tab, 5000);
    console.log(`  title menu, 5 s each: main thread busy ${fmt(busyNone * 100)}% with no pad ` +
      `(${framesNone} frames read pads), ${fmt(busyPad * 100)}% with one pad plugged in; load ${load()}`);
    budget("no pad: the page does no work for pads", framesNone === 0, `${framesNone} frames read pads`);

    // A press, timed to its key and to the first picture after the key (as
    // the page times a keyboard key to its picture).
    const press = async (button) => tab.evaluate((b) => new Promise((resolve) => {
      const n = YardPads.stats.keyTimes.length, f = YardPads.stats.frames;
      const t0 = performance.now();
      window.__pads.set(0, b, true);
      let frames = -1;
      const check = () => {
        const keyAt = YardPads.stats.keyTimes[n];
        if (keyAt !== undefined && frames < 0) frames = YardPads.stats.frames - f;
        if (keyAt !== undefined && YardPage.stats.lastDrawAt > keyAt) {
          window.__pads.set(0, b, false);
          resolve({ ms: keyAt - t0, frames, picture: YardPage.stats.lastDrawAt - t0 });
        } else {
          setTimeout(check, 1);
        }
      };
      check();
    }), button);
    for (const b of [4, 4, 9]) {  // 1, 1, Enter: map 1
      await press(b);
      await tab.waitForTimeout(200);
    }
    await showing(tab, "P1 Health");
    const lat = [], frames = [], pictures = [];
    for (let i = 0; i < 40; i++) {
      const r = await press(i % 2 ? 15 : 14);  // Player 1 steps left and back
      lat.push(r.ms);
      frames.push(r.frames);
      pictures.push(r.picture);
      await tab.waitForTimeout(40 + ((i * 37) % 50));
    }
    // The same steps at the keyboard, in the same match, for the figure
    // beside the pad's.
    const keyed = await tab.evaluate(() => YardPage.stats.keyToPicture.length);
    for (let i = 0; i < 40; i++) {
      await tab.keyboard.press(i % 2 ? "ArrowRight" : "ArrowLeft");
      await tab.waitForTimeout(40 + ((i * 37) % 50));
    }
    const keyboard = await tab.evaluate((k) => YardPage.stats.keyToPicture.slice(k), keyed);
    console.log(`  press to picture in a match, in one run: gamepad median ${fmt(median(pictures))} ms, ` +
      `p95 ${fmt(pct(pictures, 0.95))}, max ${fmt(Math.max(...pictures))} (${pictures.length} presses); keyboard median ` +
      `${fmt(median(keyboard))} ms, p95 ${fmt(pct(keyboard, 0.95))}, max ${fmt(Math.max(...keyboard))} ` +
      `(${keyboard.length} keys); load ${load()}`);
    const late = frames.filter((f) => f > 1).length;
    console.log(`  gamepad press to key, ${lat.length} presses in a match: median ${fmt(median(lat))} ms, ` +
      `max ${fmt(Math.max(...lat))} ms; animation frames from press to key at most ${Math.max(...frames)}; load ${load()}`);
    budget("a press is a key at the next animation frame", late === 0,
      `${late} of ${lat.length} later; median ${fmt(median(lat))} ms`);
    budget("press to key under 17 ms (median)", median(lat) < 17, `${fmt(median(lat))} ms`);
    await context.close();
  }

  // --- frames: keyboard against touch ----------------------------------------
  // Player 2 steps right and left every 50 ms: at the keyboard, on its touch
  // cross, and (the browser's own cost of touch input, for comparison) with
  // the same taps on an empty part of the page.
  const play = async (mode) => {
    const touch = mode !== "keyboard";
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: touch });
    const tab = await context.newPage();
    const cdp = await context.newCDPSession(tab);
    if (touch) await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    await tab.goto(base + "game.html");
    await showing(tab, "1) The Game");
    for (const k of ["1", "1", "Enter"]) await tab.keyboard.press(k);
    await showing(tab, "P1 Health");
    const centre = async (sel) => {
      const b = await tab.locator(sel).boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    };
    const spots = mode === "touch" ? [await centre("#touch-player2 .move .right"), await centre("#touch-player2 .move .left")]
      : [{ x: 512, y: 740 }, { x: 512, y: 740 }];
    const n0 = await tab.evaluate(() => YardPage.stats.deadlines.length);
    const framesP = animationFrames(tab, 5000);
    const end = Date.now() + 5000;
    for (let i = 0; Date.now() < end; i++) {
      if (touch) {
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ ...spots[i % 2], id: 1 }] });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      } else {
        await tab.keyboard.press(i % 2 ? "f" : "h");
      }
      await tab.waitForTimeout(50);
    }
    const composited = await framesP;
    const ends = await tab.evaluate((n) => YardPage.stats.deadlines.slice(n), n0);
    const periods = ends.slice(1).map((t, i) => t - ends[i]);
    await context.close();
    return { periods, composited };
  };
  const modes = { keyboard: "the keyboard", touch: "its touch cross", elsewhere: "an empty part of the page (no keys)" };
  const rows = [];
  for (let round = 0; round < 3; round++)
    for (const mode of Object.keys(modes)) rows.push({ mode, ...(await play(mode)) });
  const figures = {};
  for (const mode of Object.keys(modes)) {
    const p = rows.filter((r) => r.mode === mode).flatMap((r) => r.periods);
    const c = rows.filter((r) => r.mode === mode).flatMap((r) => r.composited);
    const f = (figures[mode] = { med: median(p), p99: pct(p, 0.99), max: Math.max(...p), cp99: pct(c, 0.99), cmax: Math.max(...c) });
    console.log(`  match, taps every 50 ms on ${modes[mode]}, 3 x 5 s: the page's frames p99 ${fmt(f.cp99)} ms, ` +
      `max ${fmt(f.cmax)}; match frames median ${fmt(f.med, 3)} ms, p99 ${fmt(f.p99)}, max ${fmt(f.max)}`);
  }
  console.log(`  load average after: ${load()}`);
  const kb = figures.keyboard, tc = figures.touch;
  budget("touch: the page's frames no longer than at the keyboard (max within 1 ms)", tc.cmax <= kb.cmax + 1,
    `${fmt(tc.cmax)} ms against ${fmt(kb.cmax)} ms`);
  // The browser's own handling of touch input delays some match frames, with
  // or without the controls: what the controls add is measured against
  // touching elsewhere.
  const el = figures.elsewhere;
  budget("touch controls: match frames no longer than touching elsewhere (p99 within 3 ms)", tc.p99 <= el.p99 + 3,
    `${fmt(tc.p99)} ms against ${fmt(el.p99)} ms; at the keyboard ${fmt(kb.p99)} ms`);
} finally {
  await browser.close();
  server.close();
}

console.log("Gamepad and touch budgets:");
for (const r of results) console.log(r);
process.exit(results.some((r) => r.includes("FAIL")) ? 1 : 0);
