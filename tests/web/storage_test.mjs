// The player's maps in the browser's storage: a write the browser refuses,
// two pages of the site writing beside each other, leftovers of a killed
// save, saves outside the kept folder, and the storage operations the pages
// offer (import, rename, delete, download).
//
//   YARD_SITE=build-web/site node --test tests/web/storage_test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { addWorkerInitScript, base, browser, chars, handMadeMap, mapCell, openPageAt, origin, programWorker, screenText, toMatch, typeKeys, typeText, useSite, waitForText } from "./browser.mjs";

useSite();

const duel = handMadeMap([{ x: 3, y: 2, colour: 14, glyph: 1 }, { x: 25, y: 11, colour: 10, glyph: 2 }]);
const other = handMadeMap([{ x: 5, y: 5, colour: 12, glyph: 1 }, { x: 20, y: 9, colour: 11, glyph: 2 }]);

// What the browser keeps for the site: each stored key with its bytes.
function stored(tab) {
  return tab.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open("/maps");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains("FILE_DATA")) return resolve({});
      const store = db.transaction("FILE_DATA").objectStore("FILE_DATA");
      const keys = store.getAllKeys();
      const values = store.getAll();
      values.onsuccess = () => {
        const out = {};
        keys.result.forEach((k, i) => { out[k] = values.result[i].contents ? Array.from(values.result[i].contents) : null; });
        db.close();
        resolve(out);
      };
      values.onerror = () => reject(values.error);
    };
  }));
}

const promptLine = async (tab) => (await screenText(tab))[18];

// The storage scripts, in the order a page without a program loads them.
const storageScripts = ["map_checks.js", "storage_room.js", "storage.js"];
async function addStorage(tab) {
  for (const url of storageScripts) await tab.addScriptTag({ url });
}

async function importMap(tab, name, buffer) {
  await tab.setInputFiles("#import", { name, mimeType: "application/octet-stream", buffer });
}

// Waits until what is stored satisfies `holds`.
async function untilStored(tab, holds, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const now = await stored(tab);
    if (holds(now)) return now;
    if (Date.now() > end) assert.fail(`${what}; stored: ${Object.keys(now).join(", ")}`);
    await tab.waitForTimeout(100);
  }
}

const waitForStored = (tab, key) => untilStored(tab, (s) => key in s, `${key} was not stored`);

// The browser holds to a quota set before the site first stores anything (it
// goes on with the room it found for a while after).
async function withQuota(context, quotaSize) {
  // The override lasts as long as the session that set it.
  const blank = await context.newPage();
  const cdp = await context.newCDPSession(blank);
  await cdp.send("Storage.overrideQuotaForOrigin", { origin, quotaSize });
}

// After the editor showed a refused save: it goes on with its map (the
// cursor moves, a save asks for a name again) and nothing of it is kept.
async function editorGoesOn(editor, what) {
  const shown = (await screenText(editor)).join("\n");
  await typeKeys(editor, ["ArrowRight"]);
  await editor.waitForFunction((old) => YardPage.screenText().join("\n") !== old, shown, { timeout: 5000 })
    .catch(() => assert.fail(`${what}: the editor did not answer a key`));
  await typeKeys(editor, chars("s"));
  await waitForText(editor, "File name to save as");
}

async function waitForPrompt(editor, pattern, what) {
  await editor.waitForFunction((p) => new RegExp(p).test(YardPage.screenText()[18]), pattern.source, { timeout: 10000 })
    .catch(async () => assert.fail(`${what}: the save shows "${await promptLine(editor)}", not ${pattern}`));
}

const folder = (tab) => tab.evaluate(async () => (await YardPage.fs("readdir", "/maps")).filter((n) => n[0] !== ".").sort());

test("a save the browser's storage has no room for ends with Disk full, stores nothing, and the editor goes on", async () => {
  for (const quota of [2 * 1024, 20 * 1024]) {
    const context = await browser.newContext();
    await withQuota(context, quota);
    const editor = await openPageAt(context, base + "editor.html");
    await waitForText(editor, "Color");
    await typeKeys(editor, [" ", ...chars("snew\r")]);
    await waitForPrompt(editor, /Disk full/, `${quota} bytes`);
    assert.deepEqual(await stored(editor), {}, `${quota} bytes: something was stored`);
    assert.deepEqual(await folder(editor), [], `${quota} bytes: the page keeps a map the browser did not store`);
    await editorGoesOn(editor, `${quota} bytes`);
    // An import the browser has no room for is refused too.
    await importMap(editor, "more.dat", other);
    await editor.waitForFunction(() => /full/.test(document.getElementById("status").textContent));
    assert.deepEqual(await stored(editor), {}, `${quota} bytes: a refused import was stored`);
    await context.close();
  }
});

test("a refused save over a stored map keeps the stored copy, in storage and in the page", async () => {
  const context = await browser.newContext();
  const editor = await context.newPage();
  // Writes refused on demand, as a browser refuses them for want of room, by
  // the program's worker, which stores the page's maps.
  await addWorkerInitScript(editor, () => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (self.refuseWrites) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return put.apply(this, args);
    };
  });
  await editor.goto(base + "editor.html");
  await waitForText(editor, "Color");
  await importMap(editor, "old.dat", duel);
  await waitForStored(editor, "/maps/old.dat");
  const before = await stored(editor);
  const writer = await programWorker(editor);
  await writer.evaluate(() => { self.refuseWrites = true; });
  await typeKeys(editor, [" ", ...chars("sold\r")]);
  await waitForPrompt(editor, /Disk full/, "a refused save over old.dat");
  assert.deepEqual(await stored(editor), before);
  assert.deepEqual(Buffer.from(await editor.evaluate(async () => Array.from(await YardPage.fs("readFile", "/maps/old.dat")))), duel);
  await editorGoesOn(editor, "a refused save over old.dat");
  await editor.reload();
  await editor.waitForFunction(() => document.getElementById("maps").textContent === "old.dat");
  await context.close();
});

// A page that hears nothing of the others while it runs (a browser without
// BroadcastChannel, or a message not come yet) and has not been back to the
// front: all it knows of storage is what it read at its start.
async function openUnaware(context, page) {
  const tab = await context.newPage();
  await tab.addInitScript(() => { delete window.BroadcastChannel; });
  await addWorkerInitScript(tab, () => { delete self.BroadcastChannel; });
  await tab.goto(base + page);
  return tab;
}

test("a save stores only what its page changed: other pages' maps are neither dropped nor rolled back", async () => {
  const context = await browser.newContext();
  // The game's page imports own.dat after the editor's page has read storage.
  const editor = await openUnaware(context, "editor.html");
  await waitForText(editor, "Color");
  const game = await openPageAt(context, base + "game.html");
  await waitForText(game, "1) The Game");
  await importMap(game, "own.dat", duel);
  await waitForStored(game, "/maps/own.dat");
  await typeKeys(editor, chars("smine\r"));
  await waitForStored(editor, "/maps/mine.dat");
  let kept = await stored(game);
  assert.deepEqual(Object.keys(kept).sort(), ["/maps/mine.dat", "/maps/own.dat"]);
  assert.deepEqual(Buffer.from(kept["/maps/own.dat"]), duel);

  // A page with the first copy of x.dat saves y after another page stored a
  // second copy of x.dat.
  const painter = await openPageAt(context, base + "editor.html");
  await waitForText(painter, "Color");
  // Colour 1, glyph 65 at the cursor.
  await typeKeys(painter, [...chars("cI65\r"), " ", ...chars("sx\r")]);
  await waitForStored(painter, "/maps/x.dat");
  const stale = await openUnaware(context, "editor.html");
  await waitForText(stale, "Color");
  await stale.waitForFunction(async () => (await YardPage.fs("readdir", "/maps")).includes("x.dat"));
  const first = (await stored(painter))["/maps/x.dat"];
  await typeKeys(painter, ["ArrowDown", " ", "s"]);
  const second = (await untilStored(painter, (s) => s["/maps/x.dat"].join() !== first.join(),
    "the second copy of x.dat was not stored"))["/maps/x.dat"];
  await typeKeys(stale, chars("sy\r"));
  await waitForStored(stale, "/maps/y.dat");
  kept = await stored(stale);
  assert.deepEqual(kept["/maps/x.dat"], second, "x.dat went back to the older copy");
  assert.ok(kept["/maps/own.dat"], "own.dat is gone");
  await context.close();
});

test("a save's temporary file is never stored, and one a killed browser left is gone at the next start", async () => {
  const context = await browser.newContext();
  // Storage as a browser killed in the middle of a save left it.
  const first = await openPageAt(context, base + "index.html");
  await first.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open("/maps", 21);
    open.onupgradeneeded = () => open.result.createObjectStore("FILE_DATA").createIndex("timestamp", "timestamp", { unique: false });
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction("FILE_DATA", "readwrite");
      const entry = (text) => ({ timestamp: new Date(), mode: 0o100644, contents: new TextEncoder().encode(text) });
      tx.objectStore("FILE_DATA").put(entry("0-0\r\n"), "/maps/.yard-save-42-1");
      tx.objectStore("FILE_DATA").put(entry("0-0\r\n"), "/maps/kept.dat");
      tx.oncomplete = () => { open.result.close(); resolve(); };
    };
  }));
  await first.close();

  const editor = await context.newPage();
  await addWorkerInitScript(editor, () => {
    // Every key the page writes to storage.
    self.storedKeys = [];
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (value, key) {
      self.storedKeys.push(key);
      return put.call(this, value, key);
    };
  });
  await editor.goto(base + "editor.html");
  await waitForText(editor, "Color");
  await editor.waitForFunction(() => document.getElementById("maps").textContent === "kept.dat");
  assert.deepEqual(Object.keys(await stored(editor)), ["/maps/kept.dat"]);
  assert.ok(!(await editor.evaluate(() => YardPage.fs("readdir", "/maps"))).some((n) => n.startsWith(".yard-save-")));
  await typeKeys(editor, chars("snew\r"));
  await waitForStored(editor, "/maps/new.dat");
  assert.deepEqual(await (await programWorker(editor)).evaluate(() => self.storedKeys), ["/maps/new.dat"]);
  await context.close();
});

test("a save outside the kept folder fails as the console's error instead of vanishing with the page", async () => {
  const context = await browser.newContext();
  for (const name of ["/tmp/x", "../x", "/home/web_user/x", "/builtin/map"]) {
    const editor = await openPageAt(context, base + "editor.html");
    await waitForText(editor, "Color");
    await typeKeys(editor, chars(`s${name}\r`), 20);
    await editor.waitForFunction(() => /Path\/File access error|Path not found/.test(YardPage.screenText()[18]), null,
      { timeout: 5000 }).catch(async () => assert.fail(`saving ${name} shows "${await promptLine(editor)}"`));
    assert.equal(await editor.evaluate(async (n) => (await YardPage.fs("analyzePath", `/maps/${n}.dat`)).exists ||
      (n !== "/builtin/map" && (await YardPage.fs("analyzePath", `${n}.dat`)).exists), name), false);
    await editor.close();
  }
  await context.close();
});

// The storage operations, on a page that runs a program and on one that runs
// none (the map list), each seen by the other page of the site.
test("stored maps are renamed, deleted and downloaded, on a page with a program and on one without", async () => {
  for (const [page, runsProgram] of [["game.html", true], ["index.html", false]]) {
    const context = await browser.newContext();
    const tab = await openPageAt(context, base + page);
    if (runsProgram) await waitForText(tab, "1) The Game");
    else await addStorage(tab);
    const api = (name, ...args) => tab.evaluate(([n, a]) => {
      const maps = typeof YardPage !== "undefined" && YardPage.maps ? YardPage.maps : YardStorage;
      return maps[n](...a.map((x) => (x && x.bytes ? new Uint8Array(x.bytes) : x)));
    }, [name, args]);
    const names = async () => (await api("list")).map((m) => m.name);
    for (const [name, bytes] of [["a.dat", duel], ["b.dat", other]]) {
      const r = await api("importFile", name, { bytes: [...bytes] });
      assert.ok(r.ok, `${page}: import ${name}: ${r.message}`);
    }
    assert.deepEqual(await names(), ["a.dat", "b.dat"]);
    const refusedRename = await api("rename", "a.dat", "b.dat");
    assert.equal(refusedRename.ok, false, `${page}: a rename over another map went through`);
    assert.deepEqual(Buffer.from(Object.values((await api("list"))[1].bytes)), other);
    assert.ok((await api("rename", "a.dat", "c.dat")).ok);
    assert.ok((await api("remove", "b.dat")).ok);
    assert.equal((await api("remove", "b.dat")).ok, false, `${page}: deleted a map that is not there`);
    assert.deepEqual(await names(), ["c.dat"]);
    assert.deepEqual(Object.keys(await stored(tab)), ["/maps/c.dat"]);
    const [download] = await Promise.all([tab.waitForEvent("download"), api("download", "c.dat")]);
    assert.equal(download.suggestedFilename(), "c.dat");
    assert.deepEqual(readFileSync(await download.path()), duel);

    // Another page of the site plays the renamed map.
    const game = await openPageAt(context, base + "game.html");
    await game.waitForFunction(() => document.getElementById("maps").textContent === "c.dat");
    await toMatch(game, "5", "c");
    assert.equal(await mapCell(game, 3, 2), 1);
    await context.close();
  }
});

test("an import is read by the programs' own map reader first: one that would not load is refused with the reader's reason", async () => {
  const lfOnly = Buffer.from("0-0\n".repeat(324), "latin1");
  const badColour = Buffer.concat([Buffer.from(" 300- 65\r\n", "latin1"), duel.subarray(5)]);
  const cases = [
    ["note.dat", Buffer.from("hello\n"), /Input past end of file/],
    ["unix.dat", lfOnly, /Input past end of file/],
    ["colour.dat", badColour, /Illegal function call/],
    ["日本.dat", duel, /cannot type/],
    ["fine.dat", duel, null],
  ];
  const context = await browser.newContext();
  const game = await openPageAt(context, base + "game.html");
  await waitForText(game, "1) The Game");
  for (const [name, bytes, reason] of cases) {
    await game.evaluate(() => { document.getElementById("status").textContent = ""; });
    await importMap(game, name, bytes);
    await game.waitForFunction(() => document.getElementById("status").textContent !== "");
    const said = await game.textContent("#status");
    if (reason) assert.match(said, reason, `${name}: ${said}`);
    else assert.match(said, /^Imported fine\.dat/, said);
  }
  assert.deepEqual(Object.keys(await stored(game)), ["/maps/fine.dat"]);
  assert.deepEqual(await folder(game), ["fine.dat"]);
  // The game plays what was let in, and goes on after the checks.
  await toMatch(game, "5", "fine");
  assert.equal(await mapCell(game, 3, 2), 1);

  // A page without a program reads it with the same reader.
  const plain = await openPageAt(context, base + "index.html");
  await addStorage(plain);
  const refused = await plain.evaluate((b) => YardStorage.importFile("short.dat", new Uint8Array(b)), [...Buffer.from("0-0\r\n")]);
  assert.equal(refused.ok, false);
  assert.match(refused.message, /Input past end of file/);
  assert.ok((await plain.evaluate((b) => YardStorage.importFile("other.dat", new Uint8Array(b)), [...other])).ok);
  assert.deepEqual(Object.keys(await stored(plain)).sort(), ["/maps/fine.dat", "/maps/other.dat"]);
  await context.close();
});

test("names beyond ASCII are maps of their own in the list, storage, downloads and renames, and play by their typed name", async () => {
  const context = await browser.newContext();
  const game = await openPageAt(context, base + "game.html");
  await waitForText(game, "1) The Game");
  // As a Mac names it: the letter and its accent apart.
  for (const [name, bytes] of [["café.dat", duel], ["cafè.dat", other], ["nai\u0308ve.dat", other]]) {
    const r = await game.evaluate(([n, b]) => YardPage.maps.importFile(n, new Uint8Array(b)), [name, [...bytes]]);
    assert.ok(r.ok, r.message);
  }
  const names = ["cafè.dat", "café.dat", "naïve.dat"];
  assert.deepEqual(await game.evaluate(() => YardPage.maps.list().then((l) => l.map((m) => m.name))), names);
  assert.deepEqual(Object.keys(await stored(game)).sort(), names.map((n) => `/maps/${n}`));
  for (const [name, bytes] of [["café.dat", duel], ["cafè.dat", other]]) {
    const [download] = await Promise.all([game.waitForEvent("download"), game.evaluate((n) => YardPage.maps.download(n), name)]);
    assert.equal(download.suggestedFilename(), name);
    assert.deepEqual(readFileSync(await download.path()), bytes);
  }
  const renamed = await game.evaluate(() => YardPage.maps.rename("café.dat", "über.dat"));
  assert.ok(renamed.ok, renamed.message);
  assert.deepEqual(Object.keys(await stored(game)).sort(), ["/maps/cafè.dat", "/maps/naïve.dat", "/maps/über.dat"]);
  await typeKeys(game, chars("15\r"));
  await waitForText(game, "Map to load");
  await typeText(game, "über\r");
  await waitForText(game, "P1 Health");
  assert.equal(await mapCell(game, 3, 2), 1);
  await context.close();
});

const statusOf = (tab) => tab.evaluate(() => document.getElementById("status").textContent);

// Whether leaving the page (its home link) brings the browser's leave-page
// question; the question is dismissed, so the page stays.
async function asksBeforeLeaving(tab) {
  let asked = false;
  const answer = (d) => {
    asked = d.type() === "beforeunload";
    d.dismiss().catch(() => {});
  };
  tab.on("dialog", answer);
  await tab.click("a[href='index.html']", { noWaitAfter: true });
  const end = Date.now() + 3000;
  while (!asked && Date.now() < end && tab.url().endsWith(".html")) await tab.waitForTimeout(50);
  tab.off("dialog", answer);
  return asked && tab.url().endsWith("editor.html");
}

test("two editor pages save one name: the later save asks to be made again, and the page saved over knows its map is unsaved", async () => {
  const context = await browser.newContext();
  const first = await openPageAt(context, base + "editor.html");
  const second = await openPageAt(context, base + "editor.html");
  await waitForText(first, "Color");
  await waitForText(second, "Color");
  // Each page its own glyph at the cursor, in colour 9.
  await typeKeys(first, [...chars("9I65\r"), " ", ...chars("sd1\r")]);
  const firsts = (await waitForStored(first, "/maps/d1.dat"))["/maps/d1.dat"];

  // The second page read storage before d1.dat was there.
  await typeKeys(second, [...chars("9I66\r"), " ", ...chars("sd1\r")]);
  await second.waitForFunction(() => /d1\.dat was not stored/.test(document.getElementById("status").textContent), null, { timeout: 10000 })
    .catch(async () => assert.fail(`the second save said "${await statusOf(second)}"`));
  assert.deepEqual((await stored(second))["/maps/d1.dat"], firsts, "the first page's save was replaced without a word");
  assert.deepEqual(await second.evaluate(() => YardPage.unkept()), ["d1.dat"]);
  assert.ok(await asksBeforeLeaving(second), "the page whose save was held back lets its map go without a word");

  // Saved again: it goes over the first page's, which hears of it.
  await typeKeys(second, ["s"]);
  await untilStored(second, (s) => s["/maps/d1.dat"].join() !== firsts.join(), "the save made again was not stored");
  assert.deepEqual(await second.evaluate(() => YardPage.unkept()), []);
  assert.match(await statusOf(second), /d1\.dat is stored, over the other page's map/);
  await first.waitForFunction(() => YardPage.unkept().includes("d1.dat"), null, { timeout: 10000 })
    .catch(() => assert.fail("the page saved over believes its map is stored"));
  assert.match(await statusOf(first), /saved its own d1\.dat over the one this page saved/);
  assert.ok(await asksBeforeLeaving(first), "the page saved over lets its map go without a word");
  await context.close();
});

test("where the browser keeps nothing, a save says so and leaving asks while the map lives only in the page", async () => {
  const cases = [
    ["no IndexedDB", () => { Object.defineProperty(globalThis, "indexedDB", { value: undefined, configurable: true }); }],
    ["opening it refused", () => {
      IDBFactory.prototype.open = function () {
        const req = {};
        setTimeout(() => {
          req.error = new DOMException("The user denied permission to access the database.", "UnknownError");
          if (req.onerror) req.onerror();
        });
        return req;
      };
    }],
  ];
  for (const [what, withoutStorage] of cases) {
    const context = await browser.newContext();
    const editor = await context.newPage();
    await editor.addInitScript(withoutStorage);
    await addWorkerInitScript(editor, withoutStorage);
    await editor.goto(base + "editor.html");
    await waitForText(editor, "Color");
    await typeKeys(editor, [" ", ...chars("sd1\r")]);
    await editor.waitForFunction(() => /d1\.dat is saved in this page only/.test(document.getElementById("status").textContent), null,
      { timeout: 10000 }).catch(async () => assert.fail(`${what}: the save said "${await statusOf(editor)}"`));
    assert.ok(await asksBeforeLeaving(editor), `${what}: the map living only in the page goes without a word`);
    await context.close();
  }
});

test("an import keeps only what a map is: what follows its cells is left out and said so, a file with no map in its first megabyte is refused", async () => {
  const junk = Buffer.alloc(10 << 20, "x");
  const context = await browser.newContext();
  const game = await openPageAt(context, base + "game.html");
  await waitForText(game, "1) The Game");
  const list = await openPageAt(context, base + "maps.html");
  await list.waitForSelector("body[data-ready]");
  const cases = [
    [game, "long.dat", Buffer.concat([duel, junk]), /Only its map was kept: the 10485760 bytes after its 324 cells/, duel],
    [list, "longer.dat", Buffer.concat([other, Buffer.from("0-0\r\n"), junk]), /the 10485765 bytes after/, other],
    [list, "plain.dat", duel, /^Imported plain\.dat: in the game, choose 5 and type plain\.$/, duel],
    [game, "none.dat", junk, /none\.dat was not imported: Input past end of file/, null],
  ];
  for (const [tab, name, bytes, said, kept] of cases) {
    await tab.evaluate(() => { document.getElementById("status").textContent = ""; });
    await importMap(tab, name, bytes);
    await tab.waitForFunction(() => document.getElementById("status").textContent !== "", null, { timeout: 20000 });
    assert.match(await tab.textContent("#status"), said, name);
    const now = await stored(tab);
    if (kept) assert.deepEqual(Buffer.from(now[`/maps/${name}`]), kept, name);
    else assert.ok(!(`/maps/${name}` in now), name);
  }
  // The list's own link carries the map that was kept.
  const link = await list.evaluate(async () => YardShare.link("long", await YardStorage.read("long.dat")));
  assert.ok(link.length < 600, `a link of ${link.length} characters`);
  await context.close();
});

test("a refusal for want of room says how much the site takes and has; a delete says whether the room came back, and it holds", async () => {
  const context = await browser.newContext();
  await withQuota(context, 100 * 1024);
  const list = await openPageAt(context, base + "maps.html");
  await list.waitForSelector("body[data-ready]");
  // Maps that pack as badly as hand-made ones can: every cell its own.
  const scattered = (n) => {
    const cells = [];
    let seed = n * 7919 + 1;
    for (let i = 0; i < 324; i++) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      cells.push(i === 5 ? " 14- 1" : i === 300 ? " 10- 2" : ` ${1 + (seed % 15)}- ${33 + ((seed >> 8) % 200)}`);
    }
    return [...Buffer.from(cells.map((c) => c + "\r\n").join(""), "latin1")];
  };
  const importAs = (name, bytes) => list.evaluate(([n, b]) => YardStorage.importFile(n, new Uint8Array(b)), [name, bytes]);
  let refusal = null;
  for (let n = 0; n < 200 && !refusal; n++) {
    const r = await importAs(`m${n}.dat`, scattered(n));
    if (!r.ok) refusal = r.message;
  }
  assert.ok(refusal, "100 KB held 200 maps");
  assert.match(refusal, /full \(the site takes \d+ KB of the [\d.]+ [KMG]B this browser gives it\)/);

  const said = [];
  for (const n of [0, 1, 2, 3, 4]) said.push((await list.evaluate((m) => YardStorage.remove(m), `m${n}.dat`)).message);
  const told = said.filter((m) => /That made room|has not given back its room yet/.test(m));
  assert.ok(told.length > 0, `no delete said what became of the room: ${said.join(" | ")}`);
  const last = told.at(-1);
  if (/That made room/.test(last)) assert.ok((await importAs("again.dat", scattered(999))).ok, `${last}, and yet a save found no room`);
  await context.close();
});

test("the storage scripts are served without their comments and blanks", async () => {
  for (const script of storageScripts) {
    const source = readFileSync(new URL(`../../platform/web/site/${script}`, import.meta.url), "utf8");
    const served = await (await fetch(`${base}${script}`)).text();
    assert.ok(served.length < source.length * 0.7, `${script}: ${served.length} bytes served of ${source.length}`);
    assert.doesNotMatch(served, /^\s*\/\//m, `${script}: a comment line is served`);
  }
});
