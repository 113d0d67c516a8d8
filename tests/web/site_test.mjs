// The site as a newcomer meets it: the keys beside the picture, full screen
// left with Esc, the leave-page warning, pages that fit the window.
//
//   YARD_SITE=build-web/site node --test tests/web/site_test.mjs
// (YARD_SITE_SHOTS=FOLDER also saves a screenshot of each page at each size.)
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { chars, launchBrowser, mapCell, openPageAt, serveSite, sourceDir, typeKeys, waitForText } from "./browser.mjs";

const site = process.env.YARD_SITE;
assert.ok(site, "set YARD_SITE (the built site)");

let server, browser, base;
const openPage = (context, page) => openPageAt(context, base + page);

before(async () => {
  server = await serveSite(site);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
});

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
      ["editor.html", "Color", "icon-editor.png"]]) {
      const tab = await openPage(context, page);
      if (ready) await waitForText(tab, ready);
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
