// Headless Chromium (Debian's chromium, driven by playwright-core: no browser
// download) and the site served from a free port, for the tests and the
// benchmarks.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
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

// Chromium with a window, as a player starts it, on an X server of its own
// (Xvfb, on a display it picks itself), driven over the devtools protocol
// alone: Playwright's switches and its hold on its pages keep every page
// visible and its timers at full speed, as no player's browser does.
// open(url) gives a tab: evaluate(expression) (awaited, by value), front()
// (the tab comes to the front of the window); close() ends it all.
export async function launchHeadful() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended (${code})`)));
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
  });
  const profile = mkdtempSync(path.join(tmpdir(), "yard-chromium-"));
  // Chromium refuses its sandbox to root only. No switch here touches how
  // it treats a hidden page; the others keep it off the network.
  const root = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
  const chrome = spawn(chromiumPath(), [...root, "--no-first-run", "--no-default-browser-check", "--password-store=basic",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--autoplay-policy=no-user-gesture-required", `--user-data-dir=${profile}`, "--remote-debugging-pipe", "about:blank"],
  // A process group of its own, so its helper processes end with it.
  { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"], detached: true });
  // The protocol's messages, each ended by a zero byte, on file descriptors 3 (in) and 4 (out).
  let number = 0, unread = "";
  const waiting = new Map();
  chrome.stdio[4].on("data", (d) => {
    unread += d;
    for (let end; (end = unread.indexOf("\0")) >= 0;) {
      const m = JSON.parse(unread.slice(0, end));
      unread = unread.slice(end + 1);
      const w = waiting.get(m.id);
      if (!w) continue;
      waiting.delete(m.id);
      if (m.error) w.reject(new Error(`${w.method}: ${m.error.message}`));
      else w.resolve(m.result);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = ++number;
    waiting.set(id, { resolve, reject, method });
    chrome.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  });
  const close = async () => {
    const ended = chrome.exitCode !== null || chrome.signalCode !== null ? Promise.resolve()
      : new Promise((resolve) => chrome.once("exit", resolve));
    try {
      process.kill(-chrome.pid, "SIGKILL");
    } catch {
      // already gone, with its whole group
    }
    await ended;
    xvfb.kill();
    // The browser's helper processes may still be writing to the profile a
    // moment after the browser itself has ended.
    rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  try {
    await send("Browser.getVersion");
  } catch (err) {
    await close();
    throw err;
  }
  async function open(url) {
    const { targetId } = await send("Target.createTarget", { url });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    return {
      async evaluate(expression) {
        const r = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId);
        if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
        return r.result.value;
      },
      front: () => send("Target.activateTarget", { targetId }),
      // A command of the devtools protocol to this tab.
      send: (method, params) => send(method, params, sessionId),
    };
  }
  return { open, close };
}

// Waits until `expression` is true on a tab of launchHeadful's browser.
export async function until(tab, expression, what = expression, ms = 20000) {
  for (const end = Date.now() + ms; !(await tab.evaluate(expression).catch(() => false));) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const showsText = (text) =>
  `typeof YardPage !== "undefined" && YardPage.screenText().some((l) => l.includes(${JSON.stringify(text)}))`;

// The game page on a tab of launchHeadful's browser (with touch input when
// asked), at its title menu.
export async function headfulGame(headful, url, touch = false) {
  const tab = await headful.open("about:blank");
  if (touch) await tab.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await tab.send("Page.navigate", { url });
  await until(tab, showsText("3) Exit"), "the title menu");
  return tab;
}

// That page into a match on `map` (bytes), stored as open.dat: typed as a
// player would, one key at a time.
export async function headfulMatch(tab, map) {
  const imported = await tab.evaluate(`YardPage.maps.importFile("open.dat", new Uint8Array(${JSON.stringify([...map])}))`);
  if (!imported.ok) throw new Error(imported.message);
  const letters = [..."open"].map((c) => [c, `Key${c.toUpperCase()}`]);
  for (const [want, keys] of [["3) Exit", [["1", "Digit1"]]], ["Choice?", [["5", "Digit5"], ["Enter", "Enter"]]],
    ["Map to load", [...letters, ["Enter", "Enter"]]]]) {
    await until(tab, showsText(want), want);
    for (const [key, code] of keys) {
      if (!(await tab.evaluate(`YardPage.typeKey(${JSON.stringify(key)}, ${JSON.stringify(code)})`))) throw new Error(`${key} not typed`);
      await new Promise((r) => setTimeout(r, 60));
    }
  }
  await until(tab, showsText("P1 Health"), "the match");
}

// The centre of an element on such a tab, in the viewport.
export async function centreOf(tab, selector) {
  const b = JSON.parse(await tab.evaluate(`JSON.stringify(document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect())`));
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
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

// The worker that runs the page's program (and keeps its maps).
export async function programWorker(tab) {
  const mine = (w) => new URL(w.url()).pathname.endsWith("/program_worker.js");
  return tab.workers().find(mine) || tab.waitForEvent("worker", { predicate: mine });
}

// Runs fn(arg) in every worker `tab` starts from now on, before the worker's
// own script, as addInitScript does for pages (the program's worker holds the
// page's storage, which tests take away or refuse).
export async function addWorkerInitScript(tab, fn, arg) {
  const cdp = await tab.context().newCDPSession(tab);
  let id = 0;
  const toWorker = (sessionId, method, params = {}) =>
    cdp.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id: ++id, method, params }) }).catch(() => {});
  cdp.on("Target.attachedToTarget", async ({ sessionId, targetInfo }) => {
    if (targetInfo.type !== "worker") return;
    await toWorker(sessionId, "Runtime.evaluate", { expression: `(${fn})(${JSON.stringify(arg)})` });
    await toWorker(sessionId, "Runtime.runIfWaitingForDebugger");
  });
  await cdp.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: true, flatten: false });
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
// from anything the page counts): the tasks it ran and how long they took;
// and the same of its program's worker (`worker`).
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
  const workerThreads = new Set(events.filter((e) => e.name === "thread_name" && e.args.name === "DedicatedWorker thread" &&
    renderers.has(e.pid)).map((e) => `${e.pid}:${e.tid}`));
  const sum = (threads) => {
    let tasks = 0, busyUs = 0;
    for (const e of events) {
      if (e.name !== "RunTask" || e.ph !== "X" || !threads.has(`${e.pid}:${e.tid}`)) continue;
      tasks++;
      busyUs += e.dur || 0;
    }
    return { tasksPerSecond: tasks / seconds, busyShare: busyUs / 1e6 / seconds };
  };
  return { ...sum(mainThreads), worker: sum(workerThreads), seconds };
}
