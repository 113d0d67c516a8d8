// The site as a newcomer meets it: the keys beside the picture, full screen
// left with Esc, the leave-page warning, pages that fit the window, the map
// list and maps shared by link.
//
//   YARD_SITE=build-web/site node --test tests/web/site_test.mjs
// (YARD_SITE_SHOTS=FOLDER also saves a screenshot of each page at each size.)
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { base, browser, chars, handMadeMap, mapCell, openPage, openPageAt, sourceDir, typeKeys, useSite, waitForText } from "./browser.mjs";

useSite();

// The rows of a table of the README under `heading`, as lists of cells.
function readmeTable(heading) {
  const text = readFileSync(path.join(sourceDir, "README.md"), "utf8");
  const from = text.indexOf(heading);
  assert.ok(from >= 0, `README has "${heading}"`);
  const rows = [];
  for (const line of text.slice(from).split("\n")) {
    if (!line.startsWith("|")) {
      if (rows.length) break;
      continue;
    }
    rows.push(line.split("|").slice(1, -1).map((c) => c.trim()));
  }
  return rows.slice(2);  // without the header and its rule
}
const until = (done) => new Promise((resolve) => {
  const poll = setInterval(() => { if (done()) { clearInterval(poll); resolve(); } }, 20);
});
const backticked = (cell) => [...cell.matchAll(/`([^`]+)`/g)].map((m) => m[1]);

test("each page shows the keys of the README's tables, which the programs' own tables are checked against", async () => {
  const context = await browser.newContext();
  const game = await openPage(context, "game.html");
  const shown = await game.$$eval("#help table.keys tr", (trs) =>
    trs.slice(1).map((tr) => [...tr.cells].map((td) => td.textContent.trim())));
  const wanted = readmeTable("### Keys in a match").filter((r) => !r[0].startsWith("End"))
    .map(([action, p1, p2]) => [action, ...backticked(p1), ...backticked(p2)]);
  assert.deepEqual(shown, wanted);
  assert.match(await game.textContent("#help"), /Esc\s*ends the game at once/);

  const editor = await openPage(context, "editor.html");
  const keys = await editor.$$eval("#help table.keys kbd", (ks) => ks.map((k) => k.textContent).sort());
  const readme = readmeTable("| Keys | What they do |").flatMap((r) => backticked(r[0]))
    .flatMap((k) => k.split(/\s+/)).map((k) => (k === "Space" ? "Space" : k)).sort();
  assert.deepEqual(keys, readme);
  await context.close();
});

test("Esc in full screen leaves full screen and the editor keeps its map; outside full screen it ends the program", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  assert.match(await tab.textContent(".controls"), /Esc leaves it/);
  // A wall at the cursor (13, 6), then the cursor moved off it.
  await typeKeys(tab, [...chars("7I219\r "), "ArrowRight"]);
  await tab.click("#fullscreen");
  await tab.waitForFunction(() => document.fullscreenElement?.id === "screen");
  await tab.keyboard.press("Escape");
  await tab.waitForFunction(() => document.fullscreenElement === null);
  // The program heard nothing: it goes on with the wall in its map.
  await typeKeys(tab, ["ArrowRight"]);
  await tab.waitForFunction(() => YardPage.screenText()[9].charCodeAt(20) === 197);
  assert.equal(await tab.evaluate(() => YardPage.stats.ended), false);
  assert.equal(await mapCell(tab, 13, 6), 219);
  await tab.keyboard.press("Escape");
  await tab.waitForSelector("#ended:not([hidden])");
  await context.close();
});

test("leaving the editor asks first while its map differs from the one last saved or loaded", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  const asked = [];
  tab.on("dialog", (d) => {
    asked.push(d.type());
    d.dismiss().catch(() => {});
  });
  // Reloading the untouched editor asks nothing.
  await typeKeys(tab, ["ArrowUp"]);
  await tab.reload();
  await waitForText(tab, "Color");
  assert.deepEqual(asked, []);

  await typeKeys(tab, chars("9I65\r "));
  await tab.waitForFunction(() => YardPage.unsavedWork);
  // Dismissed: the page and the map stay.
  await tab.click(".controls a[href='index.html']", { noWaitAfter: true });
  await until(() => asked.length > 0);
  assert.deepEqual(asked, ["beforeunload"]);
  assert.ok(tab.url().endsWith("editor.html"));
  assert.equal(await mapCell(tab, 13, 6), 197, "the cursor still over the painted cell");

  // Saved: it leaves without a word.
  await typeKeys(tab, chars("skept\r"));
  await tab.waitForFunction(() => !YardPage.unsavedWork);
  await tab.reload();
  await waitForText(tab, "Color");
  assert.deepEqual(asked, ["beforeunload"]);
  await context.close();
});

test("no page is taller or wider than the window, and each has its icon", async () => {
  const shots = process.env.YARD_SITE_SHOTS;
  for (const [width, height] of [[1280, 800], [390, 844], [844, 390], [1024, 300]]) {
    const context = await browser.newContext({ viewport: { width, height } });
    for (const [page, ready, icon] of [["index.html", null, "icon-game.png"], ["game.html", "1) The Game", "icon-game.png"],
      ["editor.html", "Color", "icon-editor.png"], ["maps.html", "body[data-ready]", "icon-game.png"]]) {
      const tab = await openPage(context, page);
      if (ready?.startsWith("body")) await tab.waitForSelector(ready);
      else if (ready) await waitForText(tab, ready);
      else await tab.waitForLoadState("load");
      const [sw, sh, w, h] = await tab.evaluate(() => [document.documentElement.scrollWidth,
        document.documentElement.scrollHeight, innerWidth, innerHeight]);
      assert.ok(sw <= w && sh <= h, `${page} at ${width} x ${height} is ${sw} x ${sh}`);
      assert.equal(await tab.getAttribute("link[rel=icon]", "href"), icon);
      const png = await tab.evaluate(async (href) => {
        const r = await fetch(href);
        return [r.headers.get("content-type"), [...new Uint8Array(await r.arrayBuffer()).slice(1, 4)]];
      }, icon);
      assert.deepEqual(png, ["image/png", [80, 78, 71]]);
      if (shots) await tab.screenshot({ path: path.join(shots, `${page.replace(".html", "")}-${width}x${height}.png`) });
      await tab.close();
    }
    await context.close();
  }
});

test("a message of success is not in the colour of a failure", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await waitForText(tab, "1) The Game");
  const colour = () => tab.$eval("#status", (s) => [s.textContent, getComputedStyle(s).color]);
  await tab.setInputFiles("#import", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("x") });
  await tab.waitForFunction(() => document.getElementById("status").textContent !== "");
  const [failure, red] = await colour();
  assert.match(failure, /not a map file/);
  const map = readFileSync(path.join(sourceDir, "maps", "map2.dat"));
  await tab.setInputFiles("#import", { name: "duel.dat", mimeType: "application/octet-stream", buffer: map });
  await tab.waitForFunction(() => document.getElementById("status").textContent.startsWith("Imported"));
  const [, green] = await colour();
  assert.notEqual(green, red);
  await context.close();
});

test("on a touch device without a keyboard the editor says what it needs", async () => {
  for (const [options, note] of [[{ hasTouch: true, isMobile: true, viewport: { width: 390, height: 844 } }, true], [{}, false]]) {
    const context = await browser.newContext(options);
    const tab = await openPage(context, "editor.html");
    await tab.waitForSelector("#help h2");
    assert.equal(await tab.isVisible("#no-keyboard"), note);
    if (note) assert.match(await tab.textContent("#no-keyboard"), /needs a keyboard/);
    await context.close();
  }
});

// The map list: each map an item named by its file name.
const mapsPage = async (context, hash = "") => {
  const tab = await openPage(context, `maps.html${hash}`);
  await tab.waitForSelector("body[data-ready]");
  return tab;
};
const itemOf = (tab, name) => tab.locator(`li.map-item[data-name="${name.replace(/"/g, '\\"')}"]`);
const stored = (tab) => tab.evaluate(async () => (await YardStorage.list()).map((m) => m.name));
// The colour of the middle pixel row of map cell (x, y) in an item's picture:
// the glyph's colour wherever the glyph has a pixel there.
const pictureCell = (item, x, y) => item.locator("canvas").evaluate((c, [x, y]) => {
  const row = c.getContext("2d").getImageData(x * 8, y * 8 + 4, 8, 1).data;
  const lit = [];
  for (let i = 0; i < row.length; i += 4) if (row[i] || row[i + 1] || row[i + 2]) lit.push([row[i], row[i + 1], row[i + 2]]);
  return lit[0] ?? null;
}, [x, y]);

test("the map list: names of every kind listed with the game's picture, downloaded, renamed, deleted and played", async () => {
  const context = await browser.newContext();
  const tab = await mapsPage(context);
  const names = ["arena", "\u00e9", "\u00e8", "\u00fcber all", "x".repeat(251)];
  // Each a map of its own: Player 1 in another column.
  const files = names.map((base, i) => ({
    name: `${base}.dat`, mimeType: "application/octet-stream",
    buffer: handMadeMap([{ x: 3 + i, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]),
  }));
  await tab.setInputFiles("#import", files);
  await tab.waitForFunction((n) => document.querySelectorAll("#your-maps li").length === n, names.length);
  for (const [i, base] of names.entries()) {
    const item = itemOf(tab, `${base}.dat`);
    assert.equal(await item.locator("strong").textContent(), base);
    // Player 1 yellow where this map has it; the frame's cell (0, 0) grey.
    assert.deepEqual(await pictureCell(item, 3 + i, 2), [255, 255, 85], base);
    assert.deepEqual(await pictureCell(item, 0, 0), [170, 170, 170]);
  }
  // A file the map reader refuses is not taken.
  await tab.setInputFiles("#import", { name: "six.dat", mimeType: "text/plain", buffer: Buffer.from("0-0\r\n") });
  await tab.waitForFunction(() => document.getElementById("status").textContent.includes("six.dat was not imported"));
  assert.match(await tab.textContent("#status"), /Input past end of file/);

  const [download] = await Promise.all([tab.waitForEvent("download"), itemOf(tab, "\u00e9.dat").getByRole("button", { name: "Download" }).click()]);
  assert.equal(download.suggestedFilename(), "\u00e9.dat");
  assert.deepEqual(readFileSync(await download.path()), files[1].buffer);

  await itemOf(tab, "\u00e8.dat").getByRole("button", { name: "Rename" }).click();
  await tab.fill("form.rename input", "grave accent");
  await tab.press("form.rename input", "Enter");
  await itemOf(tab, "grave accent.dat").waitFor();
  assert.ok(!(await stored(tab)).includes("\u00e8.dat"));

  // Deleted, brought back, deleted for good.
  const gone = itemOf(tab, "\u00fcber all.dat");
  await gone.getByRole("button", { name: "Delete" }).click();
  await gone.waitFor({ state: "detached" });
  await tab.getByRole("button", { name: "Undo" }).click();
  await itemOf(tab, "\u00fcber all.dat").waitFor();
  assert.deepEqual(await tab.evaluate(async () => [...(await YardStorage.read("\u00fcber all.dat"))]), [...files[3].buffer]);
  await itemOf(tab, "\u00fcber all.dat").getByRole("button", { name: "Delete" }).click();
  await itemOf(tab, "\u00fcber all.dat").waitFor({ state: "detached" });
  assert.deepEqual((await stored(tab)).sort(), ["arena.dat", "grave accent.dat", `${"x".repeat(251)}.dat`, "\u00e9.dat"].sort());

  // Play types choice 5 and the name at the game's prompts.
  for (const [base, column] of [["x".repeat(251), 7], ["\u00e9", 4]]) {
    await itemOf(tab, `${base}.dat`).getByRole("button", { name: "Play" }).click();
    await tab.waitForURL(/game\.html#open=/);
    await waitForText(tab, "P1 Health", 30000);
    assert.equal(await mapCell(tab, column, 2), 1, base);
    await tab.goBack();
    await tab.waitForSelector("body[data-ready]");
  }
  // A built-in map is edited as a copy of its own.
  await itemOf(tab, "map2.dat").getByRole("button", { name: "Edit a copy" }).click();
  await tab.waitForURL(/editor\.html#open=map2%20copy$/);
  await waitForText(tab, "Color");
  await tab.waitForFunction(() => YardPage.screenText()[4].charCodeAt(6) !== 32);
  assert.deepEqual((await stored(tab)).filter((n) => n.startsWith("map2")), ["map2 copy.dat"]);
  await context.close();
});

test("a map shared by link plays in a fresh browser and can be kept there; a damaged link stores nothing", async () => {
  const map = handMadeMap([{ x: 5, y: 3, colour: 14, glyph: 1 }, { x: 20, y: 9, colour: 10, glyph: 2 }]);
  const mine = await browser.newContext();
  const tab = await mapsPage(mine);
  await tab.setInputFiles("#import", { name: "duel.dat", mimeType: "application/octet-stream", buffer: map });
  await itemOf(tab, "duel.dat").getByRole("button", { name: "Share" }).click();
  const link = await itemOf(tab, "duel.dat").locator(".share-link").inputValue();
  assert.ok(link.startsWith(`${base}maps.html#name=duel&map=`), link);
  assert.ok(link.length < 600, `a link of ${link.length} characters`);
  await mine.close();

  const theirs = await browser.newContext();
  const other = await openPageAt(theirs, link);
  await other.waitForSelector("body[data-ready]");
  assert.match(await other.textContent("#shared"), /duel/);
  assert.deepEqual(await pictureCell(other.locator("#shared"), 5, 3), [255, 255, 85]);
  await other.getByRole("button", { name: "Play it" }).click();
  await other.waitForURL(/game\.html#/);
  await waitForText(other, "P1 Health");
  assert.equal(await mapCell(other, 5, 3), 1);
  assert.equal(await mapCell(other, 20, 9), 2);
  assert.deepEqual(await stored(other), [], "played without storing");
  await other.goBack();
  await other.waitForSelector("body[data-ready]");
  await other.getByRole("button", { name: "Store it and edit it" }).click();
  await other.waitForURL(/editor\.html#open=duel$/);
  await waitForText(other, "Color");
  await other.waitForFunction(() => YardPage.screenText()[6].charCodeAt(10) === 1);
  assert.deepEqual(await stored(other), ["duel.dat"]);
  assert.equal(await other.evaluate(() => YardPage.unsavedWork), false);

  const data = new URL(link).hash.match(/map=([^&]*)/)[1];
  // (The program pages fetch share.js when a link needs it.)
  const noPlayers = (await other.evaluate(async (b) => { await YardOnDemand.share(); return YardShare.fragment("empty", new Uint8Array(b)); },
    [...Buffer.from("0-0\r\n".repeat(324), "latin1")]));
  const damaged = [
    ["cut short", `name=duel&map=${data.slice(0, -6)}`, /damaged/],
    ["one character changed", `name=duel&map=${data.slice(0, 20)}${data[20] === "A" ? "B" : "A"}${data.slice(21)}`, /damaged/],
    ["not base64url", `name=duel&map=${data.slice(0, 10)}*${data.slice(11)}`, /damaged/],
    ["a map without players", noPlayers, /cannot be played: There is no Player 1/],
  ];
  for (const [what, fragment, said] of damaged) {
    const fresh = await browser.newContext();
    const page = await openPageAt(fresh, `${base}maps.html#${fragment}`);
    await page.waitForSelector("body[data-ready]");
    assert.match(await page.textContent("#shared"), said, what);
    assert.match(await page.textContent("#shared"), /Nothing was stored/, what);
    assert.equal(await page.locator("#shared button").count(), 0, what);
    assert.deepEqual(await stored(page), [], what);
    await fresh.close();
  }
  await theirs.close();
});

test("the map list acts on what is stored now, with a second page open, and keeps the focus", async () => {
  const context = await browser.newContext();
  const maps = (n) => handMadeMap([{ x: 2 + n, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]);
  // The other page stores as the editor's saves do, through its own copy.
  const editor = await openPage(context, "editor.html");
  await waitForText(editor, "Color");
  const save = (name, bytes) => editor.evaluate(async ([n, b]) => (await YardStorage.importFile(n, new Uint8Array(b))).ok,
    [name, [...bytes]]);
  const storedNow = (tab, name) => tab.evaluate(async (n) => { const b = await YardStorage.read(n); return b && [...b]; }, name);
  assert.ok(await save("d1.dat", maps(1)));
  const list = await mapsPage(context);
  await itemOf(list, "d1.dat").waitFor();

  // Saved again after the list drew it: Delete and Undo bring back the newest.
  assert.ok(await save("d1.dat", maps(2)));
  const [download] = await Promise.all([list.waitForEvent("download"), itemOf(list, "d1.dat").getByRole("button", { name: "Download" }).click()]);
  assert.deepEqual(readFileSync(await download.path()), maps(2), "the download is the newest save");
  await itemOf(list, "d1.dat").getByRole("button", { name: "Delete" }).click();
  await list.waitForFunction(() => document.activeElement && document.activeElement.textContent === "Undo")
    .catch(() => assert.fail("after Delete the focus is not on the Undo"));
  await list.keyboard.press("Enter");
  await list.waitForFunction(() => /d1\.dat is back/.test(document.getElementById("status").textContent));
  assert.deepEqual(await storedNow(list, "d1.dat"), [...maps(2)]);
  await list.waitForFunction(() => document.activeElement && document.activeElement.dataset.name === "d1.dat")
    .catch(() => assert.fail("after Undo the focus is not on the map that came back"));

  // Deleted, then saved again elsewhere: the Undo keeps that save and brings
  // the deleted map back beside it.
  await itemOf(list, "d1.dat").getByRole("button", { name: "Delete" }).click();
  await list.getByRole("button", { name: "Undo" }).waitFor();
  assert.ok(await save("d1.dat", maps(3)));
  await list.getByRole("button", { name: "Undo" }).click();
  await list.waitForFunction(() => /back as d1 2\.dat/.test(document.getElementById("status").textContent));
  assert.deepEqual(await storedNow(list, "d1.dat"), [...maps(3)]);
  assert.deepEqual(await storedNow(list, "d1 2.dat"), [...maps(2)]);

  // What another page stores shows in the list without a reload.
  assert.ok(await save("fresh.dat", maps(5)));
  await itemOf(list, "fresh.dat").waitFor({ timeout: 10000 });

  // A copy never lands on a name another page took after the list was drawn.
  assert.ok(await save("map2 copy.dat", maps(4)));
  await itemOf(list, "map2.dat").getByRole("button", { name: "Edit a copy" }).click();
  await list.waitForURL(/editor\.html#open=map2%20copy%202$/);
  assert.deepEqual(await storedNow(list, "map2 copy.dat"), [...maps(4)]);
  await context.close();
});

test("a name that turns the text's direction or hides characters is shown with them visible", async () => {
  const context = await browser.newContext();
  const map = handMadeMap([{ x: 5, y: 3, colour: 14, glyph: 1 }, { x: 20, y: 9, colour: 10, glyph: 2 }]);
  const first = await mapsPage(context);
  const cases = [
    ["a right-to-left override", "invoice\u202Etad.exe", "invoice[U+202E]tad.exe"],
    ["a zero-width space", "map\u200B1", "map[U+200B]1"],
    ["an isolate and a mark", "\u2067x\u2069\u200F", "[U+2067]x[U+2069][U+200F]"],
  ];
  for (const [what, name, seen] of cases) {
    const fragment = await first.evaluate(([n, b]) => YardShare.fragment(n, new Uint8Array(b)), [name, [...map]]);
    const tab = await mapsPage(context, `#${fragment}`);
    assert.equal(await tab.textContent("#shared .map-name"), seen, what);
    // Kept, it is refused by the programs' rule for names, and the refusal
    // names it visibly too.
    await tab.getByRole("button", { name: "Store it and edit it" }).click();
    await tab.waitForFunction(() => /was not imported/.test(document.getElementById("status").textContent));
    assert.ok((await tab.textContent("#status")).includes(seen), `${what}: ${await tab.textContent("#status")}`);
    await tab.close();
  }
  await context.close();
});
