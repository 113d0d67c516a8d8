// The browser build in headless Chromium: the pictures, a whole match, the
// editor's maps kept across a reload, an imported map, and the end.
//
//   YARD_SITE=build-web/site YARD_SCREENSHOT=build/tools/yard_screenshot \
//     node --test tests/web/browser_test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { browser, chars, handMadeMap, mapCell, openPage, screenText, site, toMatch, typeKeys, useSite, waitForText } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "..", "..");
const screenshot = process.env.YARD_SCREENSHOT;
assert.ok(site && screenshot, "set YARD_SITE (the built site) and YARD_SCREENSHOT (the native yard_screenshot)");

useSite();

test("the title screen's pixels are the native renderer's picture of it", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await waitForText(tab, "3) Exit");
  const shown = await tab.evaluate(() => {
    const c = document.getElementById("canvas");
    return { w: c.width, h: c.height, data: Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data) };
  });
  const dir = mkdtempSync(path.join(tmpdir(), "yard-web-"));
  try {
    const ppm = path.join(dir, "title.ppm");
    execFileSync(screenshot, [path.join(source, "tests/golden/game_title.txt"), ppm]);
    const bytes = readFileSync(ppm);
    const header = bytes.subarray(0, 15).toString("latin1");
    assert.equal(header, "P6\n320 200\n255\n");
    assert.deepEqual([shown.w, shown.h], [320, 200]);
    let differ = 0;
    for (let i = 0; i < 320 * 200; i++)
      for (let k = 0; k < 3; k++) if (shown.data[i * 4 + k] !== bytes[15 + i * 3 + k]) differ++;
    assert.equal(differ, 0, `${differ} colour values differ from the native picture`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await context.close();
});

test("a match on map 1 plays to its end and n returns to the title", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await toMatch(tab, "1");
  // Player 1 shoots left through the two crates of its row into Player 2.
  for (let shots = 0; shots < 40; shots++) {
    const rows = await screenText(tab);
    if (rows.some((r) => r.includes("Again y/N"))) break;
    await tab.keyboard.press("l");
    await tab.waitForTimeout(500);
  }
  await waitForText(tab, "Again y/N", 2000);
  const rows = await screenText(tab);
  const healthRow = rows[rows.findIndex((r) => r.includes("P1 Health")) + 1];
  const count = (code) => [...healthRow].filter((c) => c.charCodeAt(0) === code).length;
  assert.equal(count(3), 5, "Player 1 keeps five hearts");
  assert.equal(count(176), 5, "Player 2 has lost all five");
  await typeKeys(tab, chars("n\r"));
  await waitForText(tab, "1) The Game");
  await context.close();
});

test("a map saved in the editor survives a reload and plays with choice 5", async () => {
  const context = await browser.newContext();
  const editor = await openPage(context, "editor.html");
  await waitForText(editor, "Color");
  // Player 1 in colour 14 at the cursor (13, 6), Player 2 in colour 10 two
  // cells to the left.
  await typeKeys(editor, [...chars("ccccccccccccccI1\r"), " ", "ArrowLeft", "ArrowLeft"]);
  await typeKeys(editor, chars("ccccccccccccI2\r"));
  await typeKeys(editor, [" ", ...chars("sarena2\r")]);
  await editor.waitForFunction(() => YardPage.stats.syncs >= 1);
  await typeKeys(editor, ["ArrowUp", "ArrowUp", "ArrowDown"]);
  assert.equal(await editor.evaluate(() => YardPage.stats.syncs), 1, "waits without a change store nothing");
  // The browser keeps the map alone: no temporary file of the save.
  const kept = await editor.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open("/maps");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const keys = open.result.transaction("FILE_DATA").objectStore("FILE_DATA").getAllKeys();
      keys.onsuccess = () => resolve(keys.result);
      keys.onerror = () => reject(keys.error);
    };
  }));
  assert.deepEqual(kept, ["/maps/arena2.dat"]);
  await editor.reload();
  await editor.waitForFunction(() => document.getElementById("maps").textContent.includes("arena2.dat"));
  await editor.close();

  const game = await openPage(context, "game.html");
  await toMatch(game, "5", "arena2");
  assert.equal(await mapCell(game, 13, 6), 1);
  assert.equal(await mapCell(game, 11, 6), 2);
  await context.close();
});

test("a map saved in the editor's page reaches a game page open beside it, and neither page drops the other's", async () => {
  const context = await browser.newContext();
  const game = await openPage(context, "game.html");
  await waitForText(game, "1) The Game");
  const editor = await openPage(context, "editor.html");
  await waitForText(editor, "Color");
  await typeKeys(editor, chars("sbeside\r"));
  await editor.waitForFunction(() => YardPage.stats.syncs === 1);
  // Back to the game's page: it takes in the editor's map.
  await game.bringToFront();
  await game.evaluate(() => window.dispatchEvent(new Event("focus")));
  await game.waitForFunction(() => document.getElementById("maps").textContent.includes("beside.dat"));
  // The game's page stores a map of its own; the editor's stays stored.
  await game.setInputFiles("#import", { name: "own.dat", mimeType: "application/octet-stream",
    buffer: handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]) });
  await game.waitForFunction(() => YardPage.stats.syncs === 1);
  const fresh = await openPage(context, "editor.html");
  await fresh.waitForFunction(() => {
    const t = document.getElementById("maps").textContent;
    return t.includes("beside.dat") && t.includes("own.dat");
  });
  await context.close();
});

test("an imported map plays", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await waitForText(tab, "1) The Game");
  await tab.setInputFiles("#import", {
    name: "duel.dat",
    mimeType: "application/octet-stream",
    buffer: handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]),
  });
  await tab.waitForFunction(() => document.getElementById("maps").textContent.includes("duel.dat"));
  await toMatch(tab, "5", "duel");
  assert.equal(await mapCell(tab, 3, 2), 1);
  assert.equal(await mapCell(tab, 25, 11), 2);
  assert.equal(await mapCell(tab, 14, 1), 219);
  // The same bytes come back as a download.
  const [download] = await Promise.all([tab.waitForEvent("download"), tab.click("#maps a")]);
  const back = readFileSync(await download.path());
  assert.deepEqual(back, handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]));
  await context.close();
});

test("a key a prompt refuses beeps through Web Audio", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await waitForText(tab, "1) The Game");
  await typeKeys(tab, ["1"]);
  await waitForText(tab, "?");
  assert.equal(await tab.evaluate(() => YardPage.stats.beeps), 0);
  await typeKeys(tab, ["ArrowUp"]);
  await tab.waitForFunction(() => YardPage.stats.beeps === 1);
  assert.equal(await tab.evaluate(() => YardPage.stats.beepsPlayed), 1);
  await context.close();
});

test("Esc ends the program cleanly and the page offers to start again", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await toMatch(tab, "1");
  await tab.keyboard.press("Escape");
  await tab.waitForSelector("#ended:not([hidden])");
  assert.equal(await tab.textContent("#ended-text"), "The program has ended.");
  await tab.click("#restart");
  await waitForText(tab, "1) The Game");
  await context.close();
});

test("keys the programs use stay off the browser; Alt+Enter switches full screen", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  // A listener of the page's own sees each press after the program's.
  await tab.evaluate(() => {
    window.seen = [];
    window.addEventListener("keydown", (e) => window.seen.push([e.key, e.defaultPrevented]));
  });
  const used = ["ArrowDown", "ArrowUp", "PageDown", "Space", "Tab", "Backspace", "F1", "F5", "Home"];
  await typeKeys(tab, [...used, "F12"]);
  const seen = await tab.evaluate(() => window.seen);
  assert.deepEqual(seen.map(([, kept]) => kept), [...used.map(() => true), false]);
  assert.equal(await tab.evaluate(() => document.fullscreenElement?.id ?? null), null);
  await tab.keyboard.press("Alt+Enter");
  await tab.waitForFunction(() => document.fullscreenElement?.id === "screen");
  await tab.keyboard.press("Alt+Enter");
  await tab.waitForFunction(() => document.fullscreenElement === null);
  await context.close();
});

test("the editor paints along a drag of the mouse across the canvas", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  // Colour 4, the full block, paint mode.
  await typeKeys(tab, chars("4I219\rh"));
  const box = await tab.locator("#canvas").boundingBox();
  // The middle of the screen cell of map cell (x, y), in page pixels.
  const at = (x, y) => [box.x + ((x + 5 + 0.5) * box.width) / 40, box.y + ((y + 3 + 0.5) * box.height) / 25];
  await tab.mouse.move(...at(2, 2));
  await tab.mouse.down();
  await tab.mouse.move(...at(6, 2), { steps: 12 });
  await tab.mouse.up();
  // The cross arrives on map cell (6, 2): screen row 6, column 12.
  await tab.waitForFunction(() => YardPage.screenText()[5].charCodeAt(11) === 197);
  const codes = [];
  for (let x = 1; x <= 7; x++) codes.push(await mapCell(tab, x, 2));
  // Cells 2 to 5 painted, the cursor's cross over cell 6, cell 1 and 7 untouched.
  assert.deepEqual(codes, [0, 219, 219, 219, 219, 197, 0]);
  await context.close();
});

test("the editor's Esc ends it too", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  await tab.keyboard.press("Escape");
  await tab.waitForSelector("#ended:not([hidden])");
  await context.close();
});
