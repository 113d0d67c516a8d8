// Headless Chromium (Debian's chromium, driven by playwright-core: no browser
// download) and the site served from a free port, for the tests and the
// benchmarks.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { serve } from "../../platform/web/serve.mjs";

const candidates = [process.env.YARD_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"];

export function chromiumPath() {
  const found = candidates.find((p) => p && existsSync(p));
  if (!found) throw new Error("no Chromium found (Debian: apt-get install chromium; or set YARD_CHROMIUM)");
  return found;
}

export async function launchBrowser() {
  // Chromium refuses its sandbox to root, and a container may lack the user
  // namespaces it needs; the browser loads only the site under test.
  const args = ["--autoplay-policy=no-user-gesture-required", "--no-sandbox"];
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
  // Playwright's waitForFunction runs its predicate as a string, which the
  // site's content security policy forbids; a test that checks the policy
  // asks for a context held to it ({ bypassCSP: false }).
  for (const name of ["newContext", "newPage"]) {
    const made = browser[name].bind(browser);
    browser[name] = (options = {}) => made({ bypassCSP: true, ...options });
  }
  return browser;
}

export function serveSite(site, options = {}) {
  return serve(path.resolve(site), 0, "127.0.0.1", options);
}

// What a test file of the pages shares: the built site (YARD_SITE) served
// from a free port, and one browser. useSite() sets them up before the file's
// tests and closes them after; the bindings below are filled in by then.
// `options` are the server's (serve.mjs).
export const site = process.env.YARD_SITE;
export let server, browser, base, origin, relayBase;

export function useSite(options = {}) {
  before(async () => {
    assert.ok(site, "set YARD_SITE (the built site)");
    server = await serveSite(site, options);
    origin = `http://127.0.0.1:${server.address().port}`;
    base = origin + "/";
    relayBase = `ws://127.0.0.1:${server.address().port}/relay`;
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
}

// A page of the site under test, by its path.
export const openPage = (context, page) => openPageAt(context, base + page);

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

// What the page tests share: pages, their screen text and typing as a player does.
// A fresh browser profile per test: its own IndexedDB.
export async function openPageAt(context, url) {
  const tab = await context.newPage();
  tab.on("pageerror", (e) => console.error(`${url}: ${e.message}`));
  await tab.goto(url);
  return tab;
}

export function screenText(tab) {
  return tab.evaluate(() => YardPage.screenText());
}

export async function waitForText(tab, text, timeout = 15000) {
  try {
    // A page still loading (after a reload or a link) has no YardPage yet.
    await tab.waitForFunction((t) => typeof YardPage !== "undefined" && YardPage.screenText().some((line) => line.includes(t)),
      text, { timeout });
  } catch (err) {
    const rows = await screenText(tab).catch(() => []);
    throw new Error(`"${text}" did not appear within ${timeout} ms; the screen shows:\n${rows.join("\n")}`);
  }
}

// The page types as a player does: one key press at a time, each seen by the
// program before the next (a match frame reads one key).
export async function typeKeys(tab, keys, gap = 60) {
  for (const k of keys) {
    await tab.keyboard.press(k);
    await tab.waitForTimeout(gap);
  }
}

export const chars = (s) => [...s].map((c) => (c === "\r" ? "Enter" : c));

// Text with letters a US keyboard has no key for: those come as a layout
// that has them sends them, a key press whose key is the letter.
export async function typeText(tab, text) {
  for (const c of text) {
    if (c.charCodeAt(0) < 0x80) {
      await typeKeys(tab, chars(c));
    } else {
      await tab.evaluate((key) => {
        for (const type of ["keydown", "keyup"])
          document.dispatchEvent(new KeyboardEvent(type, { key, code: "KeyE", bubbles: true, cancelable: true }));
      }, c);
      await tab.waitForTimeout(60);
    }
  }
}

export async function toMatch(tab, choice, name) {
  await waitForText(tab, "1) The Game");
  await typeKeys(tab, chars(`1${choice}\r`));
  if (name) {
    await waitForText(tab, "Map to load");
    await typeKeys(tab, chars(`${name}\r`));
  }
  await waitForText(tab, "P1 Health");
}

// The glyph code of map cell (x, y), from what the page shows.
export async function mapCell(tab, x, y) {
  const rows = await screenText(tab);
  return rows[y + 3].charCodeAt(x + 5);
}

// A map of empty cells with the two players and one wall.
export function handMadeMap(players) {
  const cells = [];
  for (let y = 1; y <= 12; y++)
    for (let x = 1; x <= 27; x++) {
      const p = players.find((q) => q.x === x && q.y === y);
      cells.push(p ? ` ${p.colour}- ${p.glyph}` : x === 14 && y === 1 ? " 7- 219" : "0-0");
    }
  return Buffer.from(cells.map((c) => c + "\r\n").join(""), "latin1");
}


// What the page's main thread did over `ms`, from Chromium's own trace (not
// from anything the page counts): the tasks it ran and how long they took.
export async function mainThreadWork(browser, tab, ms) {
  await browser.startTracing(tab, { categories: ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const started = Date.now();
  await tab.waitForTimeout(ms);
  const seconds = (Date.now() - started) / 1000;
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  // The trace names the renderer of each frame it started on; other pages
  // of the browser may run meanwhile.
  const url = tab.url();
  const renderers = new Set(events.filter((e) => e.name === "TracingStartedInBrowser")
    .flatMap((e) => e.args?.data?.frames || []).filter((f) => f.url === url).map((f) => f.processId));
  const mainThreads = new Set(events.filter((e) => e.name === "thread_name" && e.args.name === "CrRendererMain" &&
    renderers.has(e.pid)).map((e) => `${e.pid}:${e.tid}`));
  let tasks = 0, busyUs = 0;
  for (const e of events) {
    const thread = `${e.pid}:${e.tid}`;
    if (e.name !== "RunTask" || e.ph !== "X" || !mainThreads.has(thread)) continue;
    tasks++;
    busyUs += e.dur || 0;
  }
  return { tasksPerSecond: tasks / seconds, busyShare: busyUs / 1e6 / seconds, seconds };
}
