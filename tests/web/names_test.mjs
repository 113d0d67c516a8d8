// Map names beyond ASCII in the browser: the programs' code page 437 names
// are stored as their UTF-8 characters, so each name has its own stored file
// under the name a person reads, an imported file is found by typing its
// name, and a name no disk could hold is refused as it is natively.
//
//   YARD_SITE=build-web/site node --test tests/web/names_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, chars, handMadeMap, mapCell, openPageAt, typeKeys, typeText, useSite, waitForText } from "./browser.mjs";

useSite();

const storedMaps = (tab) => tab.evaluate(async () => (await YardPage.fs("readdir", "/maps")).filter((n) => n.endsWith(".dat")).sort());

test("e acute and e grave are two stored maps, each under its own character", async () => {
  const context = await browser.newContext();
  for (const name of ["café", "cafè"]) {
    const editor = await openPageAt(context, base + "editor.html");
    await waitForText(editor, "Color");
    await typeText(editor, `s${name}\r`);
    await editor.waitForFunction(async (n) => (await YardPage.fs("readdir", "/maps")).includes(n), `${name}.dat`);
    await editor.close();
  }
  const editor = await openPageAt(context, base + "editor.html");
  await waitForText(editor, "Color");
  assert.deepEqual(await storedMaps(editor), ["cafè.dat", "café.dat"]);
  await context.close();
});

test("an imported naïve.dat plays when naïve is typed", async () => {
  const context = await browser.newContext();
  const tab = await openPageAt(context, base + "game.html");
  await waitForText(tab, "1) The Game");
  await tab.setInputFiles("#import", {
    name: "naïve.dat",
    mimeType: "application/octet-stream",
    buffer: handMadeMap([{ x: 4, y: 3, colour: 14, glyph: 1 }, { x: 24, y: 10, colour: 10, glyph: 2 }]),
  });
  await tab.waitForFunction(async () => (await YardPage.fs("readdir", "/maps")).includes("naïve.dat"));
  await waitForText(tab, "1) The Game");
  await typeKeys(tab, chars("15\r"));
  await waitForText(tab, "Map to load");
  await typeText(tab, "naïve\r");
  await waitForText(tab, "P1 Health");
  assert.equal(await mapCell(tab, 4, 3), 1);
  await context.close();
});

test("a name of 252 characters is refused as on a disk", async () => {
  const context = await browser.newContext();
  const editor = await openPageAt(context, base + "editor.html");
  await waitForText(editor, "Color");
  await typeKeys(editor, chars(`s${"n".repeat(252)}\r`), 20);
  await waitForText(editor, "Bad file name");
  assert.deepEqual(await storedMaps(editor), []);
  await context.close();
});

test("at a prompt a character code page 437 lacks is refused with the beep, and an accent typed apart joins its letter", async () => {
  const context = await browser.newContext();
  const editor = await openPageAt(context, base + "editor.html");
  await waitForText(editor, "Color");
  await typeText(editor, "scafe");
  const beeps = await editor.evaluate(() => YardPage.stats.beeps);
  // As a keyboard that sends the accent after its letter, then two letters
  // no code page holds.
  await typeText(editor, "\u0301\u65e5\u672c");
  await editor.waitForFunction((n) => YardPage.stats.beeps === n + 2, beeps, { timeout: 5000 })
    .catch(async () => assert.fail(`${await editor.evaluate(() => YardPage.stats.beeps) - beeps} beeps, not 2`));
  await typeText(editor, "\r");
  await editor.waitForFunction(async () => (await YardPage.fs("readdir", "/maps")).includes("caf\u00e9.dat"), null, { timeout: 10000 })
    .catch(async () => assert.fail(`the maps folder holds ${(await storedMaps(editor)).join(", ")}`));
  assert.deepEqual(await storedMaps(editor), ["caf\u00e9.dat"]);
  await context.close();
});
