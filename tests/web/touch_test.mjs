// The game page by touch alone on a tablet and a phone, each way up: every
// control in reach and big enough for a finger, the whole picture shown with
// nothing over it, and each control tapped (the devtools protocol's touch
// input) to see that it does what it says, a name typed at a prompt and
// erased included.
//
//   YARD_SITE=build-web/site node --test tests/web/touch_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, screenText, useSite, waitForText } from "./browser.mjs";

useSite();

// A finger's smallest target, in CSS pixels.
const FINGER = 44;

async function touchPage(width, height) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true });
  const tab = await context.newPage();
  tab.on("pageerror", (e) => console.error(`game.html: ${e.message}`));
  const cdp = await context.newCDPSession(tab);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await tab.goto(base + "game.html");
  await waitForText(tab, "3) Exit");
  return { context, tab, cdp };
}

// Everything on the page a finger can act on, each with the box it is shown
// in and what lies on top at its centre.
const controls = (tab) => tab.evaluate(() => {
  const all = [...document.querySelectorAll("button, a[href], input, label.button")]
    // The import's input is the label's to show.
    .filter((e) => e.checkVisibility({ visibilityProperty: true }) && !(e.tagName === "INPUT" && e.closest("label.button")));
  return all.map((e) => {
    // An input inside a label is the label's to show and take taps for.
    const target = e.tagName === "INPUT" && e.closest("label") ? e.closest("label") : e;
    // What does not fit is brought into view by its own box's scrolling;
    // the page itself never scrolls.
    target.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = target.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { name: e.getAttribute("aria-label") || e.textContent.trim() || e.id, left: r.left, top: r.top,
      right: r.right, bottom: r.bottom, width: r.width, height: r.height, onTop: !!top && (top === target || target.contains(top)),
      pageScrolled: scrollX !== 0 || scrollY !== 0 || document.body.scrollTop !== 0 || document.body.scrollLeft !== 0 };
  });
});

// Points of the picture where something else is on top, and the picture's
// box against the window's.
const pictureCovered = (tab) => tab.evaluate(() => {
  const canvas = document.getElementById("canvas");
  const r = canvas.getBoundingClientRect();
  const over = [];
  for (let i = 0; i <= 40; i++)
    for (let j = 0; j <= 25; j++) {
      const x = r.left + 1 + (i * (r.width - 2)) / 40, y = r.top + 1 + (j * (r.height - 2)) / 25;
      const top = document.elementFromPoint(x, y);
      if (top !== canvas) over.push(`${Math.round(x)},${Math.round(y)}: ${top && (top.id || top.className || top.tagName)}`);
    }
  const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  return { over, inside, width: r.width };
});

async function tapAt(cdp, p) {
  const point = { x: p.x, y: p.y, id: 1, radiusX: 6, radiusY: 6, force: 1 };
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

async function tap(tab, cdp, selector) {
  const box = await tab.locator(selector).boundingBox();
  assert.ok(box, `${selector} is shown`);
  await tapAt(cdp, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
}


async function waitLine(tab, start, want) {
  try {
    await tab.waitForFunction(([s, w]) => YardPage.screenText().some((l) => l.startsWith(s) && l.replace(/[\s\0]+$/, "") === w), [start, want], { timeout: 10000 });
  } catch {
    assert.fail(`wanted "${want}", the screen shows:\n${(await screenText(tab)).join("\n")}`);
  }
}

for (const [width, height] of [[1024, 768], [768, 1024], [844, 390], [390, 844]]) {
  test(`by touch alone at ${width} x ${height}: every control in reach and finger-sized, the picture whole and bare, each tap does its part`, async () => {
    const { context, tab, cdp } = await touchPage(width, height);
    const check = async (when) => {
      const covered = await pictureCovered(tab);
      assert.ok(covered.inside, `${when}: the whole picture is in the window`);
      assert.deepEqual(covered.over, [], `${when}: elements over the picture`);
      assert.ok(covered.width >= Math.min(width, 320), `${when}: the picture is ${covered.width} px wide`);
      const bad = (await controls(tab)).filter((c) => c.width < FINGER || c.height < FINGER || !c.onTop || c.pageScrolled ||
        c.left < 0 || c.top < 0 || c.right > width + 0.5 || c.bottom > height + 0.5);
      assert.deepEqual(bad, [], `${when}: controls too small, covered or out of the window`);
    };
    await check("the title");

    // The page's own controls answer a tap; links and the import are
    // stopped at their click, the page stays.
    await tab.evaluate(() => {
      window.__clicked = [];
      document.addEventListener("click", (e) => {
        const a = e.target.closest("a[href], #import");
        if (!a) return;
        window.__clicked.push(a.textContent.trim() || a.id);
        e.preventDefault();
      }, true);
    });
    await tap(tab, cdp, "#fullscreen");
    await tab.waitForFunction(() => !!document.fullscreenElement, null, { timeout: 10000 });
    await tab.evaluate(() => document.exitFullscreen());
    await tab.waitForFunction(() => !document.fullscreenElement && innerWidth > 0);
    await tab.waitForTimeout(300);
    for (const selector of [".controls label.button", ".controls a[href='maps.html']", ".controls a[href='index.html']"]) {
      const before = await tab.evaluate(() => window.__clicked.length);
      await tap(tab, cdp, selector);
      await tab.waitForFunction((n) => window.__clicked.length > n, before, { timeout: 10000 });
    }

    // The menu's keys, each typed at the map menu's prompt, then erased.
    await tap(tab, cdp, '#touch-menu [data-key="1"]');
    await waitForText(tab, "Choice?");
    let typed = "";
    for (const key of ["1", "2", "3", "4", "5", "y", "n"]) {
      await tap(tab, cdp, `#touch-menu [data-key="${key}"]`);
      typed += key;
      await waitLine(tab, "Choice?", `Choice? ${typed}`);
    }
    await check("the map menu");
    while (typed) {
      await tap(tab, cdp, '#touch-menu [data-key="Backspace"]');
      typed = typed.slice(0, -1);
      await waitLine(tab, "Choice?", `Choice?${typed ? " " + typed : ""}`);
    }

    // The device's own keyboard, through the field: a choice, then a map's
    // name typed, a letter erased and the name sent.
    await tap(tab, cdp, "#touch-type");
    assert.equal(await tab.evaluate(() => document.activeElement.id), "touch-type");
    await cdp.send("Input.insertText", { text: "5" });
    await waitLine(tab, "Choice?", "Choice? 5");
    await tap(tab, cdp, '#touch-menu [data-key="Enter"]');
    await waitForText(tab, "Map to load");
    await tab.focus("#touch-type");
    await cdp.send("Input.insertText", { text: "mapx" });
    await waitLine(tab, "Map to load", "Map to load(no extensions)? mapx");
    await tab.keyboard.press("Backspace");
    await waitLine(tab, "Map to load", "Map to load(no extensions)? map");
    await tab.keyboard.press("Enter");
    await waitForText(tab, "P1 Health");
    await check("a match");

    // Each button of both crosses gives its player's key.
    for (const player of [1, 2])
      for (const kind of ["move", "fire"])
        for (const dir of ["up", "left", "right", "down"]) {
          const name = `Player ${player}: ${kind} ${dir}`;
          const before = await tab.evaluate(() => YardPads.stats.keyTimes.length);
          await tap(tab, cdp, `[aria-label="${name}"]`);
          try {
            await tab.waitForFunction((n) => YardPads.stats.keyTimes.length > n, before, { timeout: 10000 });
          } catch {
            assert.fail(`${name}: no key`);
          }
        }

    // Online play, hosted from the touch screen: its links and buttons fit too.
    await tap(tab, cdp, "#online-start");
    await tab.waitForFunction(() => /Online: you host/.test(document.getElementById("online-status")?.textContent || ""), null, { timeout: 10000 });
    await check("hosting online");
    await context.close();
  });
}

test("the touch buttons answer a keyboard's or a screen reader's press too, each press one key", async () => {
  const { context, tab } = await touchPage(1024, 768);
  await tab.keyboard.press("1");
  await waitForText(tab, "Choice?");
  await tab.keyboard.press("1");
  await tab.keyboard.press("Enter");
  await waitForText(tab, "P1 Health");
  for (const [name, key] of [["Player 1: move left", "Enter"], ["Player 2: fire right", " "]]) {
    const before = await tab.evaluate(() => YardPads.stats.keyTimes.length);
    await tab.focus(`[aria-label="${name}"]`);
    await tab.keyboard.press(key);
    await tab.waitForFunction((n) => YardPads.stats.keyTimes.length > n, before, { timeout: 10000 });
    // Held for a moment, not long enough to repeat.
    await tab.waitForTimeout(800);
    assert.equal(await tab.evaluate(() => YardPads.stats.keyTimes.length) - before, 1, name);
  }
  await context.close();
});
