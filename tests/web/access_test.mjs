// The site for a person with the keyboard alone and for a screen reader:
// every control reached by Tab (out of a running program too), the screen's
// text in the accessibility tree and said when it settles, and axe-core's
// rules held at each state of the pages.
//
//   YARD_SITE=build-web/site node --test tests/web/access_test.mjs
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import { browser, chars, openPage, site, toMatch, typeKeys, useSite, waitForText } from "./browser.mjs";

useSite();

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The key that takes the focus out of the running program to the page.
const WAY_OUT = "Alt+ArrowDown";

async function axeViolations(tab) {
  await tab.evaluate(axeSource);
  const found = await tab.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
  return found;
}

const toTitle = (tab) => waitForText(tab, "3) Exit");

test("axe-core finds nothing on any page, in any state", async () => {
  const states = [
    { page: "index.html" },
    { page: "maps.html", ready: (tab) => tab.waitForSelector("#builtin-maps li") },
    { page: "game.html", ready: toTitle, what: "title" },
    { page: "game.html", ready: async (tab) => { await toTitle(tab); await typeKeys(tab, ["1"]); await waitForText(tab, "Choice?"); }, what: "map menu" },
    { page: "game.html", ready: (tab) => toMatch(tab, "1"), what: "match" },
    { page: "editor.html", ready: (tab) => waitForText(tab, "Color") },
    { page: "game.html", touch: true, ready: (tab) => toMatch(tab, "1"), what: "match, touch controls shown" },
    { page: "game.html", ended: true, what: "ended" },
    { page: "replay.html", ready: (tab) => tab.waitForFunction(() => YardPage.screenText().length > 0 || document.getElementById("status").textContent) },
  ];
  const found = [];
  for (const s of states) {
    const context = await browser.newContext(s.touch ? { viewport: { width: 1024, height: 768 }, hasTouch: true } : {});
    const tab = await openPage(context, s.page);
    if (s.ready) await s.ready(tab);
    if (s.ended) {
      await toTitle(tab);
      await typeKeys(tab, ["3"]);
      await tab.waitForFunction(() => YardPage.stats.ended);
    }
    if (s.touch) assert.ok(await tab.locator("#touch-player1").isVisible(), "the touch controls are shown");
    for (const v of await axeViolations(tab)) found.push(`${s.page} ${s.what || ""}: ${v}`);
    await context.close();
  }
  assert.deepEqual(found, []);
});

// What has the focus, as a person would name it.
const focused = (tab) => tab.evaluate(() => {
  const e = document.activeElement;
  if (!e || e === document.body) return "";
  return `${e.tagName.toLowerCase()}#${e.id}|${e.getAttribute("aria-label") || (e.labels?.[0] || e).textContent.trim().slice(0, 30)}`;
});

// Tab pressed until the focus comes back to where it started (or, on a
// program's page, to the picture): every control a person can see that it
// never reached, by name, and the names of those it did.
async function tabWalk(tab) {
  await tab.evaluate(() => {
    window.__reached = new Set();
    document.addEventListener("focusin", (e) => window.__reached.add(e.target));
    window.__start = document.activeElement;
    window.__reached.add(window.__start);
  });
  for (let i = 0; i < 300; i++) {
    await tab.keyboard.press("Tab");
    const back = await tab.evaluate(() => document.activeElement === window.__start || document.activeElement?.id === "canvas");
    if (back) break;
  }
  return tab.evaluate(() => {
    const name = (e) => `${e.tagName.toLowerCase()}#${e.id}|${e.getAttribute("aria-label") || (e.labels?.[0] || e).textContent.trim().slice(0, 30)}`;
    const controls = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")]
      .filter((e) => e.tabIndex >= 0 && !e.disabled && e.checkVisibility({ visibilityProperty: true }) && e.id !== "canvas");
    return { missed: controls.filter((e) => !window.__reached.has(e)).map(name), reached: [...window.__reached].map(name) };
  });
}

test("Tab alone reaches every control of every page, out of the running program too; Enter and Space on the import open the file picker", async () => {
  for (const page of ["index.html", "maps.html", "game.html", "editor.html", "replay.html"]) {
    const context = await browser.newContext();
    const tab = await openPage(context, page);
    // Listened for from the start: the browser is told to hand the test its
    // pickers only some time after the first listener.
    const pickers = [];
    tab.on("filechooser", (picker) => pickers.push(picker));
    const program = ["game.html", "editor.html", "replay.html"].includes(page);
    if (program) {
      // The program gives its picture the keys once it has started.
      if (page === "replay.html") await tab.waitForFunction(() => document.getElementById("status").textContent && document.activeElement?.id === "canvas");
      else await waitForText(tab, page === "game.html" ? "3) Exit" : "Color");
      assert.match(await focused(tab), /^canvas#canvas/, `${page}: the program has the keys`);
      const mark = await tab.evaluate(() => {
        const s = getComputedStyle(document.getElementById("canvas"));
        return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2;
      });
      assert.ok(mark, `${page}: the focused picture shows a mark`);
      // Tab is the program's (its line editor types it); the way out is not.
      await tab.keyboard.press("Tab");
      assert.match(await focused(tab), /^canvas#canvas/, `${page}: Tab stays with the program`);
      await tab.keyboard.press(WAY_OUT);
      assert.doesNotMatch(await focused(tab), /^canvas#canvas|^$/, `${page}: the way out leaves the picture`);
    } else if (page === "maps.html") {
      await tab.waitForSelector("#builtin-maps li");
    }
    const { missed, reached } = await tabWalk(tab);
    assert.deepEqual(missed, [], `${page}: controls Tab never reached`);

    const imports = reached.filter((c) => c.includes("Import .dat"));
    if (["maps.html", "game.html", "editor.html"].includes(page)) {
      assert.equal(imports.length, 1, `${page}: the import is reached (${reached.join(", ")})`);
      for (const key of ["Enter", "Space"]) {
        await tab.evaluate(() => document.querySelector("#import").focus());
        const before = pickers.length;
        await tab.keyboard.press(key);
        for (let t = 0; t < 50 && pickers.length === before; t++) await tab.waitForTimeout(20);
        assert.equal(pickers.length, before + 1, `${page}: ${key} opens the file picker`);
        // Closed with nothing chosen, as a person who changed their mind.
        await pickers.at(-1).setFiles([]);
      }
    }
    if (program) {
      assert.match(await tab.textContent("#screen-help"), /Alt\+Down/, `${page}: the way out is said beside the picture`);
      if (page !== "replay.html") assert.match(await tab.textContent("#help"), /Alt\+Down/, `${page}: and in the keys panel`);
    }
    await context.close();
  }
});

test("in full screen the way out leaves full screen too, for the page's controls", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  await tab.keyboard.press("Alt+Enter");
  await tab.waitForFunction(() => !!document.fullscreenElement);
  await tab.keyboard.press(WAY_OUT);
  await tab.waitForFunction(() => !document.fullscreenElement && document.activeElement?.id !== "canvas");
  assert.match(await focused(tab), /^aside#help/, "the keys panel, the first thing after the picture");
  await tab.keyboard.press("Tab");
  assert.match(await focused(tab), /^button#fullscreen/);
  await context.close();
});

// The accessibility tree's text of the page.
const treeText = (tab) => tab.locator("body").ariaSnapshot();

test("the screen's text is in the accessibility tree: the title, the map menu's prompt and the error screen", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "game.html");
  await toTitle(tab);
  await tab.waitForFunction(() => document.getElementById("screen-text").textContent.includes("3) Exit"));
  for (const line of ["1) The Game", "2) Instructions", "3) Exit"]) assert.ok((await treeText(tab)).includes(line), line);
  await typeKeys(tab, chars("15\r"));
  await waitForText(tab, "Map to load");
  await tab.waitForFunction(() => document.getElementById("screen-text").textContent.includes("Map to load"));
  const menu = await treeText(tab);
  for (const line of ["1)Map 1", "5)Custom", "Choice? 5", "Map to load(no extensions)?"]) assert.ok(menu.includes(line), `${line} in\n${menu}`);
  await typeKeys(tab, chars("nothing here\r"));
  await waitForText(tab, "Press [Enter]");
  await tab.waitForFunction(() => document.getElementById("screen-text").textContent.includes("Press [Enter]"));
  const error = await treeText(tab);
  for (const line of ["File does not exist", "Try typing 'map'", "Press [Enter]"]) assert.ok(error.includes(line), `${line} in\n${error}`);
  await context.close();
});

// Everything the page's polite announcer says, from the page's start.
async function listenToSaid(context) {
  await context.addInitScript(() => document.addEventListener("DOMContentLoaded", () => {
    window.__said = [];
    const box = document.getElementById("screen-said");
    new MutationObserver(() => window.__said.push([performance.now(), box.textContent])).observe(box, { childList: true, characterData: true, subtree: true });
  }));
}

test("what the screen says is announced politely when a menu, a prompt or a match's end appears, and never during the match", async () => {
  const context = await browser.newContext();
  await listenToSaid(context);
  const tab = await openPage(context, "game.html");
  const live = await tab.evaluate(() => {
    const box = document.getElementById("screen-said");
    return box.getAttribute("aria-live") || (box.getAttribute("role") === "status" ? "polite" : "");
  });
  assert.equal(live, "polite");
  const saidSince = (from) => tab.evaluate((t) => window.__said.filter(([at]) => at >= t).map(([, s]) => s), from);
  const said = async (text) => {
    try {
      await tab.waitForFunction((t) => window.__said.some(([, s]) => s.includes(t)), text, { timeout: 5000 });
    } catch {
      assert.fail(`"${text}" was not said; said: ${JSON.stringify(await saidSince(0))}`);
    }
  };
  await toTitle(tab);
  await said("3) Exit");
  await typeKeys(tab, ["1"]);
  await said("Choice?");
  await typeKeys(tab, chars("1\r"));
  await waitForText(tab, "P1 Health");
  await tab.waitForTimeout(1000);
  // Both players move and shoot, the map resting between moves longer than
  // a prompt is given to settle: the map changes, nothing is said.
  const from = await tab.evaluate(() => performance.now());
  for (let i = 0; i < 2; i++) await typeKeys(tab, ["w", "s", "ArrowUp", "ArrowDown"], 450);
  assert.deepEqual(await saidSince(from), [], "said during the match");
  // Player 1 shoots Player 2 to the match's end.
  for (let shots = 0; shots < 40; shots++) {
    if ((await tab.evaluate(() => YardPage.screenText())).some((r) => r.includes("Again y/N"))) break;
    await tab.keyboard.press("l");
    await tab.waitForTimeout(500);
  }
  await said("Again y/N?");
  await context.close();
});

test("the index shows its pictures at their own shape, and every page has a description", async () => {
  for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
    const context = await browser.newContext({ viewport });
    const tab = await openPage(context, "index.html");
    await tab.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth));
    // Inside its border, the box the picture is drawn in.
    const shapes = await tab.$$eval(".programs img", (imgs) => imgs.map((i) =>
      ({ shown: i.clientWidth / i.clientHeight, own: i.naturalWidth / i.naturalHeight })));
    assert.equal(shapes.length, 2);
    for (const s of shapes)
      assert.ok(Math.abs(s.shown - s.own) < 0.02, `shown at ${s.shown.toFixed(3)}:1, the picture is ${s.own.toFixed(3)}:1 (${viewport.width} px)`);
    await context.close();
  }
  const pages = readdirSync(site).filter((f) => f.endsWith(".html"));
  assert.ok(pages.includes("game.html") && pages.includes("index.html"));
  const context = await browser.newContext();
  for (const page of pages) {
    const tab = await openPage(context, page);
    const description = await tab.evaluate(() => document.querySelector('meta[name="description"]')?.content || "");
    assert.ok(description.length >= 40 && description.length <= 160, `${page}: "${description}"`);
    await tab.close();
  }
  await context.close();
});

test("each picture of the map list has a text alternative that names its map", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "maps.html");
  await tab.waitForSelector("#builtin-maps li .map-picture");
  const pictures = await tab.$$eval(".map-list li", (items) => items.map((li) => {
    const p = li.querySelector(".map-picture");
    return { role: p.getAttribute("role") || p.tagName.toLowerCase(), name: p.getAttribute("aria-label") || p.alt || "",
      map: li.querySelector(".map-name").textContent };
  }));
  assert.ok(pictures.length >= 4);
  for (const p of pictures) {
    assert.equal(p.role, "img");
    assert.ok(p.name.includes(p.map), `"${p.name}" names ${p.map}`);
  }
  await context.close();
});

test("the editor's status and prompts are said as they change", async () => {
  const context = await browser.newContext();
  await listenToSaid(context);
  const tab = await openPage(context, "editor.html");
  await waitForText(tab, "Color");
  const said = (text) => tab.waitForFunction((t) => window.__said.some(([, s]) => s.includes(t)), text, { timeout: 5000 })
    .catch(async () => assert.fail(`"${text}" was not said; said: ${JSON.stringify(await tab.evaluate(() => window.__said.map(([, s]) => s)))}`));
  await said("Boltyard Editor 2");
  await typeKeys(tab, ["i"]);
  await said("Color \u263a");
  await typeKeys(tab, ["s"]);
  await said("File name to save as?");
  await typeKeys(tab, chars("arena"));
  await said("File name to save as? arena");
  await context.close();
});
