// The game page with gamepads and with a touch screen, in headless Chromium:
// two scripted gamepads (navigator.getGamepads answers what the test sets;
// the page's own code reads it) play a match to the fifth hit, and two
// people at once on a 1024 x 768 touch screen (the devtools protocol's touch
// input) play one too, with the controls beside the picture, never over it.
//
//   YARD_SITE=build-web/site node --test tests/web/pads_test.mjs
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { inflateSync } from "node:zlib";
import { test } from "node:test";

import { base, browser, openPageAt, screenText, useSite, waitForText } from "./browser.mjs";

useSite();

// Standard gamepad buttons.
const B = { bottom: 0, right: 1, left: 2, top: 3, lb: 4, rb: 5, lt: 6, rt: 7, back: 8, start: 9,
  up: 12, down: 13, dleft: 14, dright: 15 };

// Gamepads the test holds: navigator.getGamepads answers with them.
function gamepadShim() {
  const pads = [];
  window.__pads = {
    plug(index, mapping = "standard") {
      pads[index] = { index, id: `test pad ${index}`, connected: true, mapping, timestamp: 0,
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })), axes: [0, 0, 0, 0] };
      window.dispatchEvent(new Event("gamepadconnected"));
    },
    unplug(index) {
      pads[index] = null;
      window.dispatchEvent(new Event("gamepaddisconnected"));
    },
    set(index, button, down) {
      const b = pads[index].buttons[button];
      b.pressed = b.touched = down;
      b.value = down ? 1 : 0;
      pads[index].timestamp = performance.now();
    },
    // A trigger pulled this far; the browser calls it pressed from about 0.1.
    pull(index, button, value) {
      const b = pads[index].buttons[button];
      b.value = value;
      b.pressed = b.touched = value > 0.1;
      pads[index].timestamp = performance.now();
    },
    axis(index, axis, value) {
      pads[index].axes[axis] = value;
      pads[index].timestamp = performance.now();
    },
  };
  navigator.getGamepads = () => pads.slice();
}

const keysGiven = (tab) => tab.evaluate(() => YardPads.stats.keyTimes.length);

async function waitKeys(tab, count) {
  await tab.waitForFunction((n) => YardPads.stats.keyTimes.length >= n, count, { timeout: 5000 });
}

// A button pressed until the program has its key, then let go.
async function tap(tab, pad, button) {
  const before = await keysGiven(tab);
  await tab.evaluate(([p, b]) => window.__pads.set(p, b, true), [pad, button]);
  await waitKeys(tab, before + 1);
  await tab.evaluate(([p, b]) => window.__pads.set(p, b, false), [pad, button]);
  await tab.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => r(true))));
}

// The health row of a player (0 or 1) as its five symbols' codes.
async function hearts(tab, player) {
  const row = (await screenText(tab))[19];
  const start = player === 0 ? 5 : 25;
  return [0, 2, 4, 6, 8].map((i) => row.charCodeAt(start + i));
}
const HEART = 3, SHADE = 176;

// Waits until the picture's bottom two rows (where a pad's note shows, and
// nothing else on these screens) have a lit pixel, or have none.
function waitNote(tab, shown) {
  return tab.waitForFunction((want) => {
    const c = document.getElementById("canvas");
    const d = c.getContext("2d").getImageData(0, c.height - 16, c.width, 16).data;
    let lit = false;
    for (let i = 0; i < d.length && !lit; i += 4) lit = (d[i] | d[i + 1] | d[i + 2]) !== 0;
    return lit === want;
  }, shown, { timeout: 10000 });
}

test("two gamepads play a match: menus, moves, shots, one unplugged and back", async () => {
  const context = await browser.newContext();
  await context.addInitScript(gamepadShim);
  const tab = await openPageAt(context, base + "game.html");
  await waitForText(tab, "3) Exit");
  assert.equal(await tab.evaluate(() => YardPads.stats.frames), 0, "no pad, no polling");

  await tab.evaluate(() => { window.__pads.plug(0); window.__pads.plug(1); });
  await waitNote(tab, true);

  await tap(tab, 0, B.lb);
  await waitForText(tab, "Choice?");
  await tap(tab, 0, B.lb);
  await tap(tab, 0, B.start);
  await waitForText(tab, "P1 Health");

  // Each player shoots the breakable tile in front of it away, steps off the
  // row and back (one with the stick, one with the D-pad).
  await tap(tab, 1, B.right);
  await tap(tab, 0, B.left);
  await tab.waitForFunction(() => {
    const r = YardPage.screenText()[9];
    return r.charCodeAt(8) === 32 && r.charCodeAt(30) === 32;
  }, null, { timeout: 5000 });
  await tap(tab, 1, B.up);
  await tab.waitForFunction(() => YardPage.screenText()[8].charCodeAt(6) === 2, null, { timeout: 5000 });
  let before = await keysGiven(tab);
  await tab.evaluate(() => window.__pads.axis(1, 1, 0.9));
  await waitKeys(tab, before + 1);
  await tab.evaluate(() => window.__pads.axis(1, 1, 0));
  await tab.waitForFunction(() => YardPage.screenText()[9].charCodeAt(6) === 2, null, { timeout: 5000 });

  // Unplugged while it holds up: one step, and nothing keeps repeating.
  before = await keysGiven(tab);
  await tab.evaluate(() => window.__pads.set(0, 12, true));
  await waitKeys(tab, before + 1);
  await tab.evaluate(() => window.__pads.unplug(0));
  await tab.waitForFunction(() => YardPage.screenText()[8].charCodeAt(32) === 1, null, { timeout: 5000 });
  // Nothing to wait for: what is checked is that no key comes, for well over
  // the repeat delay.
  await tab.waitForTimeout(1200);
  assert.equal(await keysGiven(tab), before + 1, "no key after the pad went");
  assert.notEqual((await screenText(tab))[7].charCodeAt(32), 1, "Player 1 stayed one step up");
  await tab.evaluate(() => window.__pads.plug(0));
  await tap(tab, 0, B.down);
  await tab.waitForFunction(() => YardPage.screenText()[9].charCodeAt(32) === 1, null, { timeout: 5000 });

  // Player 2 hits once, Player 1 five times.
  await tap(tab, 1, B.right);
  await tab.waitForFunction(() => YardPage.screenText()[19].charCodeAt(13) === 176, null, { timeout: 5000 });
  for (let hit = 1; hit <= 5; hit++) {
    await tap(tab, 0, B.left);
    if (hit < 5) await tab.waitForFunction((n) => YardPage.screenText()[19].charCodeAt(33 - 2 * (n - 1)) === 176, hit, { timeout: 5000 });
  }
  await waitForText(tab, "Again y/N?");
  assert.deepEqual(await hearts(tab, 1), [SHADE, SHADE, SHADE, SHADE, SHADE]);
  assert.deepEqual(await hearts(tab, 0), [HEART, HEART, HEART, HEART, SHADE]);
  await tap(tab, 1, B.start);  // the default answer, No
  await waitForText(tab, "1) The Game");
  await waitNote(tab, false);
  await context.close();
});

// A trigger counts by how far it is pulled, as in the window; what a pad
// holds stops repeating when a prompt begins; a stick pressed in erases.
test("a brushed trigger is no key, a held shot stops at a prompt, a stick press erases", async () => {
  const context = await browser.newContext();
  await context.addInitScript(gamepadShim);
  const tab = await openPageAt(context, base + "game.html");
  await waitForText(tab, "3) Exit");
  await tab.evaluate(() => window.__pads.plug(0));
  const frames = () => tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // The left trigger is 3, which ends the game at the title.
  for (const pull of [0.12, 0.3, 0.45, 0]) {
    await tab.evaluate((v) => window.__pads.pull(0, 6, v), pull);
    await frames();
  }
  // The left face button (a shot) held from the title on, through the map
  // menu's prompt, for well over the repeat delay.
  const before = await keysGiven(tab);
  await tab.evaluate(() => window.__pads.set(0, 2, true));
  await waitKeys(tab, before + 1);
  await tap(tab, 0, B.lb);
  await waitForText(tab, "Choice?");
  await tab.waitForTimeout(1200);
  // Blank cells read as NUL.
  const prompt = async () => (await screenText(tab)).find((r) => r.startsWith("Choice?")).replace(/[\0 ]+$/, "");
  assert.equal(await prompt(), "Choice?", "the held shot typed nothing at the prompt");
  await tab.evaluate(() => window.__pads.set(0, 2, false));
  await tap(tab, 0, B.rb);
  await tab.waitForFunction(() => YardPage.screenText().some((r) => r.startsWith("Choice? 2")), null, { timeout: 5000 });
  await tap(tab, 0, 10);
  await tab.waitForFunction(() => YardPage.screenText().some((r) => r.replace(/[\0 ]+$/, "") === "Choice?"), null,
    { timeout: 5000 });
  await tap(tab, 0, B.lb);
  await tap(tab, 0, B.start);
  await waitForText(tab, "P1 Health");
  await context.close();
});

// --- touch -------------------------------------------------------------------

// The screenshot's pixels, from Chromium's PNG (8-bit RGB or RGBA, not
// interlaced).
function decodePng(png) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits a channel");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels && body[12] === 0, "RGB or RGBA, not interlaced");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    prev = line;
  }
  return { width, height, rgb: out };
}

// Fingers on the screen, by the devtools protocol's touch input.
class Fingers {
  constructor(cdp) {
    this.cdp = cdp;
    this.down = new Map();  // id -> { x, y }
  }
  points() {
    return [...this.down].map(([id, p]) => ({ x: p.x, y: p.y, id, radiusX: 8, radiusY: 8, force: 1 }));
  }
  async press(id, p) {
    this.down.set(id, p);
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: this.points() });
  }
  async move(id, p) {
    this.down.set(id, p);
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: this.points() });
  }
  async lift(id) {
    this.down.delete(id);
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: this.points() });
  }
}

// The centre of an element, in the viewport.
async function centre(tab, selector) {
  const box = await tab.locator(selector).boundingBox();
  assert.ok(box, `${selector} is shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function touchTap(tab, fingers, selector) {
  const before = await tab.evaluate(() => YardPage.stats.wakeups);
  await fingers.press(1, await centre(tab, selector));
  await fingers.lift(1);
  await tab.waitForFunction((n) => YardPage.stats.wakeups > n, before, { timeout: 5000 });
}

test("two people on a 1024 x 768 touch screen play a match; the controls leave the picture uncovered", async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
  const tab = await context.newPage();
  tab.on("pageerror", (e) => console.error(`game.html: ${e.message}`));
  const cdp = await context.newCDPSession(tab);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await tab.goto(base + "game.html");
  await waitForText(tab, "3) Exit");
  const fingers = new Fingers(cdp);
  const P1 = "#touch-player1", P2 = "#touch-player2";

  await touchTap(tab, fingers, '#touch-menu [data-key="1"]');
  await waitForText(tab, "Choice?");
  await touchTap(tab, fingers, '#touch-menu [data-key="1"]');
  await touchTap(tab, fingers, '#touch-menu [data-key="Enter"]');
  await waitForText(tab, "P1 Health");

  // Nothing of the page lies over the picture, anywhere on it.
  const covered = await tab.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const r = canvas.getBoundingClientRect();
    const over = [];
    for (let i = 0; i <= 40; i++)
      for (let j = 0; j <= 25; j++) {
        const x = r.left + 1 + (i * (r.width - 2)) / 40, y = r.top + 1 + (j * (r.height - 2)) / 25;
        const top = document.elementFromPoint(x, y);
        if (top !== canvas) over.push(`${Math.round(x)},${Math.round(y)}: ${top && (top.id || top.className)}`);
      }
    return over;
  });
  assert.deepEqual(covered, [], "elements over the picture");
  for (const set of [P1, P2]) assert.ok(await tab.locator(set).isVisible(), `${set} is shown`);

  // What the screen shows over the playfield is the picture itself.
  const shot = await tab.screenshot({ type: "png" });
  const dir = mkdtempSync(path.join(tmpdir(), "yard-pads-"));
  writeFileSync(path.join(dir, "touch-match.png"), shot);
  const screen = decodePng(shot);
  const picture = await tab.evaluate(() => {
    const c = document.getElementById("canvas");
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, w: c.width, h: c.height,
      data: Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data) };
  });
  const scale = screen.width / 1024;
  let checked = 0, differ = 0, first = "";
  // The frame and map: cells 5 to 33 of rows 3 to 16.
  for (let y = 2 * 8 + 1; y < 16 * 8 - 1; y++)
    for (let x = 4 * 8 + 1; x < 33 * 8 - 1; x++) {
      const at = (xx, yy) => (yy * picture.w + xx) * 4;
      let uniform = true;
      for (let j = -1; j <= 1 && uniform; j++)
        for (let i = -1; i <= 1 && uniform; i++)
          for (let k = 0; k < 3; k++) uniform = uniform && picture.data[at(x + i, y + j) + k] === picture.data[at(x, y) + k];
      if (!uniform) continue;
      const sx = Math.floor((picture.left + ((x + 0.5) * picture.width) / picture.w) * scale);
      const sy = Math.floor((picture.top + ((y + 0.5) * picture.height) / picture.h) * scale);
      checked++;
      for (let k = 0; k < 3; k++) {
        if (Math.abs(screen.rgb[(sy * screen.width + sx) * 3 + k] - picture.data[at(x, y) + k]) > 2) {
          if (!differ++) first = `picture pixel ${x},${y} shows as screen pixel ${sx},${sy}`;
          break;
        }
      }
    }
  assert.ok(checked > 10000, `${checked} playfield pixels checked`);
  assert.equal(differ, 0, `${differ} playfield pixels differ on the screen (${first}; screenshot ${dir})`);

  // Two thumbs at once: Player 2 holds its fire-right button and Player 1 its
  // fire-left, and the held buttons repeat until the match ends.
  await fingers.press(2, await centre(tab, `${P2} .fire .right`));
  await fingers.press(3, await centre(tab, `${P1} .fire .left`));
  await waitForText(tab, "Again y/N?", 20000);
  await fingers.lift(2);
  await fingers.lift(3);
  const rows = await screenText(tab);
  const lost = (start) => [0, 2, 4, 6, 8].filter((i) => rows[19].charCodeAt(start + i) === 176).length;
  assert.ok(lost(5) === 5 || lost(25) === 5, "one player lost all five hearts");
  assert.ok(lost(5) + lost(25) > 5, "both players hit each other");
  // The answer is typed with the on-screen keys; "n" (or anything else but
  // "y") goes to the title menu. Keys typed in the match's last moments may
  // stand in the answer already: it is No either way.
  await touchTap(tab, fingers, '#touch-menu [data-key="n"]');
  await touchTap(tab, fingers, '#touch-menu [data-key="Enter"]');
  await waitForText(tab, "1) The Game");
  await context.close();
});

test("without a touch screen the page shows no touch controls, and the editor never does", async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  for (const page of ["game.html", "editor.html"]) {
    const tab = await openPageAt(context, base + page);
    await tab.waitForFunction(() => YardPage.screenText().length > 0, null, { timeout: 15000 });
    assert.equal(await tab.locator(".touch-set, #touch-menu").count(), 0, page);
  }
  await context.close();
  const touch = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
  const tab = await openPageAt(touch, base + "editor.html");
  await tab.waitForFunction(() => YardPage.screenText().length > 0, null, { timeout: 15000 });
  assert.equal(await tab.locator(".touch-set, #touch-menu").count(), 0, "the editor on a touch screen");
  await touch.close();
});
