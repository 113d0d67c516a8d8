// The program of a page (yardgame, yardedit, yardreplay) in a dedicated
// worker, so that nothing the page goes through (a hidden tab, touch
// handling, layout) reaches its beat: browsers throttle a hidden page's
// timers to one a second, and run a page's timers late while a finger is
// down, but not a worker's. Here run the WebAssembly, its waits, its key
// queue, the player's maps (storage.js, the page's one writer of them) and a
// host's online link (online_host.js). The page (shell.js) forwards input and
// draws the pictures handed to it.
//
// Messages from the page: init { program }, go { files } (what the page puts
// in the program's folders before it starts), key { code, at }, mouse,
// pad, call { id, fn, args } (answered by reply), pull, rest, online.
// To the page: frame { view, beeps, rest, stats, input... }, mouse { on },
// unsaved, unkept, keep (a match's record), status, synced, maps, pad, online,
// ended, reply, running.
"use strict";

importScripts("program_base.js");

const C = YardContract;
const post = (msg) => self.postMessage(msg);
// The page's clock: both sides stamp times as its performance.now().
let pageOrigin = performance.timeOrigin;
const pageNow = () => performance.timeOrigin + performance.now() - pageOrigin;

// The program's module: a global, which its script takes over.
var Module = null;
let running = false, ended = false;
let wake = null;           // resolves the sleep in progress
let view = null;           // the picture to hand over at the next rest
let beeps = [];            // and the beeps since the last one
let restWanted = false;    // the page asked to hear of the next rest
let input = null;          // { at, frames }: the first input since the last picture
let padTimer = 0;
const stats = { wakeups: 0, deadlines: [] };
let statsSentAt = 0, statsWakeups = 0;

// --- what the program calls (Module.yardPage) --------------------------------

// Every save stores itself (its fsync waits for storage), so this look at
// the folder only catches what a program changed without one: once a
// second is enough, where every pause of a match (40 a second) would read
// the whole folder.
let restedAt = -Infinity;
function syncIfChanged() {
  const now = performance.now();
  if (now - restedAt < 1000) return;
  restedAt = now;
  YardStorage.rest();
}

// What the page learns at a rest, in one message: the picture, the beeps
// that go with it, and now and then the figures the tests and benchmarks
// read. An idle match sends the page a few messages a second, not 40.
function handOver() {
  const msg = { t: "frame" };
  let any = false;
  if (view) {
    msg.view = view;
    view = null;
    if (input) {
      msg.inputAt = input.at;
      msg.inputFrames = input.frames;
      input = null;
    }
    any = true;
  }
  if (beeps.length) {
    msg.beeps = beeps;
    beeps = [];
    any = true;
  }
  if (restWanted) {
    msg.rest = true;
    restWanted = false;
    any = true;
  }
  const now = performance.now();
  if (any || (now - statsSentAt >= 250 && (stats.deadlines.length || stats.wakeups !== statsWakeups))) {
    msg.wakeups = stats.wakeups;
    msg.deadlines = stats.deadlines;
    stats.deadlines = [];
    statsSentAt = now;
    statsWakeups = stats.wakeups;
    any = true;
  }
  if (any) post(msg);
}

// A message to ourselves comes back at once, without the clamping of
// short timers: the yield of a program busy without waiting. Waits sleep
// on timers alone.
const channel = new MessageChannel();
let yielded = null;
channel.port1.onmessage = () => { const r = yielded; yielded = null; if (r) r(); };

async function sleep(kind, ms) {
  syncIfChanged();
  handOver();
  await new Promise((resolve) => {
    let timer = 0, done = false;
    // A sleep ends once, by whichever comes first; a late timer or message
    // of an earlier sleep never touches the next one.
    const finish = () => {
      if (done) return;
      done = true;
      if (wake === finish) wake = null;
      if (timer) clearTimeout(timer);
      resolve();
    };
    wake = finish;
    if (kind === C.kSleepTimer) {
      timer = setTimeout(finish, ms);
    } else if (kind === C.kSleepYield) {
      yielded = finish;
      channel.port2.postMessage(0);
    }
    // kSleepForever: only input resumes it.
  });
  await YardStorage.settled();
  stats.wakeups++;
}

function draw(ptr, length) {
  view = Module.HEAPU8.slice(ptr, ptr + length);
}

function deadline() {
  if (input) input.frames++;
  stats.deadlines.push(pageNow());
}

function beep(hz, seconds) {
  beeps.push([hz, seconds]);
  if (host) host.beep(hz, seconds);
}

async function finish(text) {
  if (ended) return;
  ended = true;
  YardStorage.rest();
  await YardStorage.settled();
  handOver();
  post({ t: "ended", text });
}

// --- input from the page -------------------------------------------------

function wakeUp() {
  if (wake) wake();
}

// Input reached the program: resume it, and note which picture answers it.
function arrived(at) {
  if (!input && typeof at === "number") input = { at, frames: 0 };
  wakeUp();
}

// A console key into the program's queue: the page's own (`own`: a typed
// line's keys too) or the other keyboard's of an online match; false when
// the program is not there to take it.
function injectKey(code, at, own) {
  if (!running || ended || !(own ? Module._yard_web_page_key(code) : Module._yard_web_remote_key(code))) return false;
  arrived(at);
  return true;
}

function padAnswer(r, at) {
  if (r & C.kPadKeys) {
    arrived(at === undefined ? pageNow() : at);
    post({ t: "pad" });
  } else if (r & C.kPadRedraw) {
    wakeUp();
  }
  // Held directions repeat, and a pad's note goes, on this thread's own
  // clock, with no help from the page's animation frames.
  if (r & C.kPadCallAgain && !padTimer) {
    padTimer = setTimeout(() => {
      padTimer = 0;
      if (running && !ended) padAnswer(Module._yard_web_pad_frame());
    }, 16);
  }
}

// What the page asks of the program's side, answered by a reply: the
// player's maps (storage.js) and, for tests, a look at the program's files.
const calls = {
  list: () => YardStorage.list(),
  read: (name) => YardStorage.read(name),
  importFile: (name, bytes) => YardStorage.importFile(name, bytes),
  remove: (name) => YardStorage.remove(name),
  rename: (from, to) => YardStorage.rename(from, to),
  available: () => YardStorage.available,
  fs: (op, ...args) => {
    const FS = Module.FS;
    if (!["readdir", "readFile", "analyzePath", "stat"].includes(op)) throw new Error(`no file call ${op}`);
    const value = FS[op](...args);
    if (op === "analyzePath") return { exists: value.exists };
    if (op === "stat") return { size: value.size, mode: value.mode, mtime: value.mtime };
    return value;
  },
};

async function call({ id, fn, args }) {
  try {
    if (!Object.prototype.hasOwnProperty.call(calls, fn)) throw new Error(`no call ${fn}`);
    post({ t: "reply", id, value: await calls[fn](...(args || [])) });
  } catch (err) {
    post({ t: "reply", id, error: String((err && err.message) || err) });
  }
}

let files = null, waiting = false, started = false;
// The page's files for the program's folders (a shared map), put in place
// before main runs; then the program may start.
function go() {
  if (!waiting || !files || started) return;
  started = true;
  for (const op of files) {
    if (op.mkdir) Module.FS.mkdir(op.mkdir);
    else if (op.mkdirTree) Module.FS.mkdirTree(op.mkdirTree);
    else Module.FS.writeFile(op.path, op.bytes);
  }
  Module.removeRunDependency("yard-page");
}

// The host's online link (online_host.js and what it uses), fetched when
// the page first asks for online play; it is handed the latest picture, as
// it would have had it from the start.
let host = null;
let lastPicture = null;
function onlineHost() {
  if (!host) {
    importScripts("program_worker_online.js");
    host = YardOnlineHost;
    host.attach({
      inject: (code, own) => injectKey(code, pageNow(), own),
      report: (state) => post({ t: "online", ...state }),
    });
    if (lastPicture) host.picture(...lastPicture);
  }
  return host;
}

function init({ program, origin }) {
  pageOrigin = origin;
  Module = self.Module = {
    yardPage: {
      sleep, draw, beep, deadline,
      ended: () => finish(""),
      unsaved: (on) => post({ t: "unsaved", on }),
      mouse: (on) => post({ t: "mouse", on }),
      keepMatch: (bytes) => post({ t: "keep", bytes }),
      picture: (ptr, columns, rows, flags, row, col, colour) => {
        lastPicture = [Module.HEAPU8.slice(ptr, ptr + columns * rows * 2), columns, rows, [flags, row, col, colour]];
        if (host) host.picture(...lastPicture);
      },
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      YardStorage.onChange(() => post({ t: "maps" }));
      YardStorage.attach(Module, {
        problem: (text) => post({ t: "status", text }),
        stored: () => post({ t: "synced" }),
        unkept: (names) => post({ t: "unkept", names }),
      });
      Module.addRunDependency("yard-page");
      waiting = true;
      go();
    }],
    onRuntimeInitialized: () => {
      // Only the maps folder is kept; a save anywhere else fails.
      YardStorage.lockOutside();
      running = true;
      post({ t: "running" });
    },
    onAbort: (what) => { finish("The program stopped on an error: " + what); },
  };
  try {
    importScripts(`${program}.js`);
  } catch (err) {
    post({ t: "status", text: `${program}.js could not be loaded (${err}).` });
  }
}

self.onmessage = (e) => {
  const m = e.data;
  switch (m.t) {
    case "init": init(m); break;
    case "go":
      files = m.files || [];
      go();
      break;
    case "key":
      if (!host || !host.holdKey(m.code)) injectKey(m.code, m.at, true);
      break;
    case "mouse":
      if (running && !ended && Module._yard_web_mouse(m.action, m.button, m.x, m.y, m.width, m.height)) arrived(m.at);
      break;
    case "pad":
      if (running && !ended) {
        padAnswer(Module._yard_web_pad(m.device, m.player, m.connected ? 1 : 0, m.buttons >>> 0, m.x, m.y, m.lt, m.rt,
          m.standard ? 1 : 0), m.at);
      }
      break;
    case "call": call(m); break;
    case "pull": YardStorage.pull(); break;
    case "rest":
      // Resting now (a wait in progress): said at once; else at the next.
      if (wake) post({ t: "frame", rest: true });
      else restWanted = true;
      break;
    case "online": {
      let online;
      try {
        online = onlineHost();
      } catch (err) {
        post({ t: "online", ended: `Online play could not be loaded (${err}).` });
        break;
      }
      online.command(m);
      break;
    }
  }
};
