// The page's side of the browser front end: the canvas, the keyboard, the
// pointer, the beep, full screen, and the list of the player's maps. The
// program runs in a worker of its own (program_worker.js), which this starts
// and feeds with input; it hands back each picture as cells, which this draws
// with the page's own small module (yardpage.js, which also says at once what
// a key press means). What a key means and how long to sleep is decided in
// the program (platform/web); this only carries it out.
"use strict";

const YardPage = (() => {
  const C = YardContract;
  // Figures the tests and the benchmarks read. The program's own (wakeups,
  // deadlines) come from its worker a few times a second.
  const stats = {
    lastDrawAt: 0,      // performance.now() of the last picture
    wakeups: 0,         // times the program was resumed
    deadlines: [],      // when each wait that reached its deadline ended
    keyToPicture: [],   // ms from input reaching the program to the picture that answers it
    keyFrames: [],      // frame pauses that ended between the two
    beeps: 0,
    beepsPlayed: 0,     // of them, those Web Audio took
    syncs: 0,
    ended: false,
  };

  let Module = null;        // the page's module
  let worker = null;        // the program's, on a page that runs one
  let running = false;      // the program has started
  let canvas, context;
  let cells = null, columns = 0, rows = 0;
  let waitingView = null;   // a picture that came before the page's module
  let audio = null, beepEnd = 0;
  let mapLinks = [];
  let unsavedWork = false;  // the program holds work its files do not
  let unkept = [];          // maps of the program's folder the browser does not keep
  let mouseOn = false;      // the program takes the pointer
  // Where online play (online.js) hooks in: `remote` true for a page that
  // runs no program but shows another's; key(code) true when it takes a
  // press (as a console key) away from the program; ready() once the page's
  // module is there; links().
  const online = {};

  const $ = (id) => document.getElementById(id);
  // A message under the picture: what went wrong, or (good) what went well.
  const status = (text, good = false) => {
    const box = $("status");
    box.textContent = text;
    box.classList.toggle("good", good);
  };
  let restHooks = [];
  const startHooks = [], pictureHooks = [], padHooks = [], mapHooks = [];
  const startHolds = [];
  const programHooks = new Map();

  // --- the program's worker ---------------------------------------------

  const toProgram = (msg) => { if (worker) worker.postMessage(msg); };

  let callNumber = 0;
  const calls = new Map();
  // Something only the program's side can answer (its files, the maps it
  // keeps), as a promise.
  function ask(fn, ...args) {
    if (!worker) return Promise.reject(new Error("this page runs no program"));
    return new Promise((resolve, reject) => {
      const id = ++callNumber;
      calls.set(id, { resolve, reject });
      worker.postMessage({ t: "call", id, fn, args });
    });
  }

  function fromProgram(e) {
    const m = e.data;
    switch (m.t) {
      case "frame": frame(m); break;
      case "running":
        running = true;
        showMaps();
        askRest();
        break;
      case "mouse": mouseOn = m.on; break;
      case "unsaved": unsavedWork = m.on; break;
      case "unkept": unkept = m.names; break;
      // A match's record, kept by the page (replays.js).
      case "keep": if (typeof YardReplays !== "undefined") YardReplays.keep(m.bytes); break;
      case "status": status(m.text); break;
      case "synced": stats.syncs++; break;
      case "maps":
        showMaps();
        for (const fn of mapHooks) fn();
        break;
      case "pad": for (const fn of padHooks) fn(); break;
      case "reply": {
        const waiting = calls.get(m.id);
        calls.delete(m.id);
        if (waiting && m.error !== undefined) waiting.reject(new Error(m.error));
        else if (waiting) waiting.resolve(m.value);
        break;
      }
      case "ended": ended(m.text); break;
      default: {
        const hook = programHooks.get(m.t);
        if (hook) hook(m);
      }
    }
  }

  function frame(m) {
    if (m.view) {
      show(m.view);
      if (online.view) online.view(m.view);
      if (m.inputAt !== undefined) {
        stats.keyToPicture.push(performance.now() - m.inputAt);
        stats.keyFrames.push(m.inputFrames);
      }
    }
    // The beeps of this picture, as it is shown.
    if (m.beeps) for (const [hz, seconds] of m.beeps) beep(hz, seconds);
    if (m.deadlines) {
      stats.wakeups = m.wakeups;
      const t = stats.deadlines;
      t.push(...m.deadlines);
      if (t.length > 4000) t.splice(0, t.length - 2000);
    }
    if (m.rest) {
      restAsked = false;
      restHooks = restHooks.filter((fn) => fn() !== false);
    } else if (m.view) {
      askRest();
    }
  }

  // The rest hooks hear of the program's next rest once something may have
  // changed for them (a picture, a key), not at every rest of a match.
  let restAsked = false;
  function askRest() {
    if (restAsked || !restHooks.length || !running) return;
    restAsked = true;
    toProgram({ t: "rest" });
  }

  // --- the player's maps --------------------------------------------------

  // On a page that runs a program, its worker keeps them (storage.js there
  // is this page's one writer of the browser's storage); elsewhere the
  // storage module here.
  const programMaps = {
    list: () => ask("list"),
    read: (name) => ask("read", name),
    importFile: (name, bytes) => ask("importFile", name, bytes),
    remove: (name) => ask("remove", name),
    rename: (from, to) => ask("rename", from, to),
    async download(given) {
      const bytes = await ask("read", given);
      if (!bytes) return false;
      YardStorage.downloadBytes(String(given).normalize("NFC"), bytes);
      return true;
    },
    onChange: (fn) => mapHooks.push(fn),
    get available() { return YardStorage.available; },
  };
  const maps = () => (worker ? programMaps : YardStorage);

  async function showMaps() {
    const list = await maps().list();
    for (const url of mapLinks) URL.revokeObjectURL(url);
    mapLinks = [];
    const box = $("maps");
    box.textContent = "";
    $("maps-label").textContent = list.length ? "Download your maps:" : "No maps of your own yet.";
    for (const map of list) {
      const url = URL.createObjectURL(new Blob([map.bytes]));
      mapLinks.push(url);
      const a = document.createElement("a");
      a.href = url;
      a.download = map.name;
      a.textContent = map.name;
      box.appendChild(a);
    }
  }

  async function importFiles(files) {
    for (const file of files) {
      const result = await maps().importFile(file.name, new Uint8Array(await file.arrayBuffer()));
      status(result.message, result.ok);
    }
  }

  // --- pictures -----------------------------------------------------------

  // A picture as cells (page_contract.h's view), from the program or from
  // the host of an online match, drawn by the page's module. Drawn here
  // rather than by the worker on a canvas handed to it: the page needs the
  // cells anyway (the screen's text, the launcher, online play), a guest's
  // page draws the host's the same way, and redrawing the changed cells
  // costs the main thread about 0.3% with bullets flying (bench/web_worker.mjs),
  // under a blank page's drawing one square a tick.
  function show(view) {
    if (!Module || !Module._yard_web_view_show) {
      waitingView = view;
      return;
    }
    Module.HEAPU8.set(view, Module._yard_web_view_buffer());
    Module._yard_web_view_show();
  }

  // What the page's module calls: the picture's pixels, of which the
  // rectangle x, y, w, h changed, and its cells.
  function draw(rgba, width, height, cellsPtr, cellColumns, cellRows, x, y, w, h) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (w > 0) {
      const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, rgba, width * height * 4);
      context.putImageData(new ImageData(pixels, width, height), 0, 0, x, y, w, h);
    }
    cells = Module.HEAPU8.slice(cellsPtr, cellsPtr + cellColumns * cellRows * 2);
    columns = cellColumns;
    rows = cellRows;
    YardScreenText.show(cells, columns, rows);
    stats.lastDrawAt = performance.now();
    for (const fn of pictureHooks) fn(cells, columns, rows);
  }

  // The tone comes from the program, which sounds the same in a window.
  function beep(hz, seconds) {
    stats.beeps++;
    try {
      if (!audio) audio = new AudioContext();
      if (audio.state === "suspended") audio.resume();
      const now = audio.currentTime;
      // Beeps follow one another, as the PC speaker's do; a burst of them is
      // cut short rather than heard for seconds.
      if (beepEnd > now + seconds) return;
      const start = Math.max(now, beepEnd);
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = "square";
      osc.frequency.value = hz;
      gain.gain.value = 0.08;
      osc.connect(gain).connect(audio.destination);
      osc.start(start);
      osc.stop(start + seconds);
      beepEnd = start + seconds;
      stats.beepsPlayed++;
    } catch (_) {
      // No audio in this browser: the beep is silent.
    }
  }

  function ended(text) {
    if (stats.ended) return;
    stats.ended = true;
    $("ended-text").textContent = text || "The program has ended.";
    $("ended").hidden = false;
    $("restart").focus();
  }

  // --- the page ---------------------------------------------------------

  function toggleFullScreen() {
    const screen = $("screen");
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
  }

  // Esc is how everyone leaves full screen: there it stays the browser's, and
  // the program hears it only outside full screen (in the editor it would end
  // the program and lose the map).
  const escapesFullScreen = (e) => e.key === "Escape" && !!document.fullscreenElement;

  function onKey(e) {
    if (!Module || !Module._yard_web_translate_key || stats.ended || e.isComposing) return;
    if (e.target instanceof HTMLInputElement) return;
    if (escapesFullScreen(e)) {
      // Where the browser left Esc to the page, it still leaves full screen.
      document.exitFullscreen().catch(() => {});
      return;
    }
    const mods = (e.shiftKey ? C.kModShift : 0) | (e.ctrlKey ? C.kModCtrl : 0) | (e.altKey ? C.kModAlt : 0) |
      (e.metaKey ? C.kModMeta : 0) | (e.getModifierState && e.getModifierState("AltGraph") ? C.kModAltGraph : 0);
    const r = sendKey(e.key || "", e.code || "", mods);
    if (r & C.kKeyTaken) e.preventDefault();
    if (r & C.kKeyFullScreen) toggleFullScreen();
  }

  // A key press as the keyboard gives it (also from the page's on-screen
  // buttons): translated here at once, the console key then to the program
  // (or to the host of an online match). The answer's bits are
  // page_contract.h's kKey*.
  function sendKey(key, code, mods = 0) {
    if (!Module || !Module._yard_web_translate_key) return 0;
    Module.stringToUTF8(key, Module._yard_web_key_text(), C.kKeyTextBytes);
    Module.stringToUTF8(code, Module._yard_web_code_text(), C.kKeyTextBytes);
    const t = Module._yard_web_translate_key(mods);
    const k = t >> C.kTranslatedKeyShift;
    const r = t & (C.kKeyTaken | C.kKeyFullScreen);
    if (!k) return r;
    // Another page's program never gets a typed line's own keys.
    if (online.key && online.key(k < C.kLineOnlyKeys ? k : 0)) return r | C.kKeyToProgram;
    return injectKey(k) ? r | C.kKeyToProgram : r;
  }

  // A console key into the program's key queue, as if typed here; false
  // when the program is not there to take it.
  function injectKey(code) {
    if (!worker || !running || stats.ended) return false;
    toProgram({ t: "key", code, at: performance.now() });
    askRest();
    return true;
  }

  // Typed for the player by the page (a map opened from the map list): as a
  // key press of that key and code, no modifiers. False while the program
  // cannot take it.
  function typeKey(key, code = "") {
    if (stats.ended) return false;
    return (sendKey(key, code) & C.kKeyToProgram) !== 0;
  }

  // The pointer over the picture: the program decides what it wants of it
  // (nothing, unless it asked for the mouse, which it tells the page). The
  // DOM numbers the buttons as the program does.
  let held = -1, pointerTaken = false;
  function onPointer(e, action) {
    if (!worker || !running || stats.ended) return;
    if (action === C.kMousePress) held = e.button;
    if (held < C.kMouseLeft || held > C.kMouseRight) return;
    const taken = mouseOn;
    if (taken) {
      const box = canvas.getBoundingClientRect();
      toProgram({ t: "mouse", action, button: held, x: e.clientX - box.left, y: e.clientY - box.top,
        width: box.width, height: box.height, at: performance.now() });
      e.preventDefault();
    }
    if (action === C.kMousePress) pointerTaken = taken;
    if (action === C.kMouseRelease) held = -1;
  }

  function screenText() {
    // The glyph codes of the cells shown, row by row, for the tests.
    const out = [];
    for (let r = 0; r < rows; r++) {
      let line = "";
      for (let c = 0; c < columns; c++) line += String.fromCharCode(cells[(r * columns + c) * 2]);
      out.push(line);
    }
    return out;
  }

  // The program's worker, and what the page's scripts put in its folders
  // before it starts (launch.js: a shared map) through `beforeStart`.
  function startProgram(program) {
    worker = new Worker("program_worker.js");
    worker.onmessage = fromProgram;
    worker.onerror = (e) => { e.preventDefault(); ended(`The program could not run: ${e.message}`); };
    worker.postMessage({ t: "init", program, origin: performance.timeOrigin });
    const files = [];
    let waits = 0, gone = false;
    const go = () => {
      if (gone || waits > 0) return;
      gone = true;
      worker.postMessage({ t: "go", files });
    };
    const FS = {
      mkdir: (path) => { files.push({ mkdir: path }); },
      mkdirTree: (path) => { files.push({ mkdirTree: path }); },
      writeFile: (path, bytes) => { files.push({ path, bytes: new Uint8Array(bytes) }); },
    };
    const dependencies = {
      addRunDependency: () => { waits++; },
      removeRunDependency: () => { waits--; go(); },
    };
    for (const hook of startHooks) hook(FS, dependencies);
    go();
    // What other pages of the site stored meanwhile, when this one comes back.
    document.addEventListener("visibilitychange", () => { if (!document.hidden) toProgram({ t: "pull" }); });
    window.addEventListener("focus", () => toProgram({ t: "pull" }));
  }

  function start(program) {
    canvas = $("canvas");
    context = canvas.getContext("2d", { alpha: false });
    context.fillRect(0, 0, canvas.width, canvas.height);
    document.addEventListener("keydown", onKey, true);
    const screen = $("screen");
    screen.addEventListener("pointerdown", (e) => {
      if ($("ended").contains(e.target)) return;
      canvas.focus();
      screen.setPointerCapture(e.pointerId);
      onPointer(e, C.kMousePress);
    });
    screen.addEventListener("pointermove", (e) => { if (held >= 0) onPointer(e, C.kMouseDrag); });
    screen.addEventListener("pointerup", (e) => onPointer(e, C.kMouseRelease));
    screen.addEventListener("contextmenu", (e) => { if (pointerTaken) e.preventDefault(); });
    $("fullscreen").addEventListener("click", () => { toggleFullScreen(); canvas.focus(); });
    $("import").addEventListener("change", (e) => {
      importFiles(Array.from(e.target.files)).finally(() => { e.target.value = ""; canvas.focus(); });
    });
    $("restart").addEventListener("click", () => location.reload());
    // The browser's own leave-page question, as any web editor asks it.
    // The same while a map lives only in this page, whatever the program
    // believes (and after it ended).
    window.addEventListener("beforeunload", (e) => {
      if ((!unsavedWork || stats.ended) && !unkept.length) return;
      e.preventDefault();
      e.returnValue = "";
    });
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});

    if (!online.remote) startProgram(program);
    else {
      YardStorage.onChange(showMaps);
      showMaps();
    }
    Module = window.Module = {
      yardPage: { draw },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onRuntimeInitialized: () => {
        if (waitingView) show(waitingView);
        waitingView = null;
        canvas.focus();
        if (online.ready) online.ready();
      },
    };
    const script = document.createElement("script");
    script.src = "yardpage.js";
    script.onerror = () => status("yardpage.js could not be loaded.");
    document.body.appendChild(script);
  }

  // For the site's other scripts (pads.js): whether the program runs, and a
  // way to hand it input.
  const hooks = {
    get running() { return !!worker && running && !stats.ended; },
    get ended() { return stats.ended; },
    sendKey: (key, code) => (stats.ended ? 0 : sendKey(key, code)),
    // One pad's state (yard_web_pad's arguments), to the program.
    pad: (device, player, connected, buttons, x, y, lt = 0, rt = 0, standard = true) =>
      toProgram({ t: "pad", device, player, connected, buttons, x, y, lt, rt, standard, at: performance.now() }),
    // fn() each time pads gave the program keys.
    onPadKeys: (fn) => padHooks.push(fn),
  };

  return {
    start, stats, screenText, hooks, typeKey,
    say: status,
    // fn() each time the program rests (waits for a key or a deadline), for
    // as long as fn does not answer false.
    onRest: (fn) => { restHooks.push(fn); askRest(); },
    // fn(FS, dependencies) before the program starts: FS.mkdir(path),
    // FS.mkdirTree(path) and FS.writeFile(path, bytes) put folders and files
    // in its file system,
    // and dependencies.addRunDependency() / removeRunDependency() hold its
    // start back meanwhile.
    beforeStart: (fn) => startHooks.push(fn),
    // The program starts once `promise` has settled: a script the page
    // fetches first (on_demand.js).
    holdStart: (promise) => startHolds.push(promise),
    startWhenReady: (program) => {
      if (startHolds.length) Promise.allSettled(startHolds).then(() => start(program));
      else start(program);
    },
    // fn(cells, columns, rows) each picture shown: a glyph and a colour byte
    // a cell, row by row.
    onPicture: (fn) => pictureHooks.push(fn),
    get unsavedWork() { return unsavedWork; },
    // The maps this page holds that the browser does not keep (storage.js's
    // unkept, from the program's worker).
    unkept: () => unkept.slice(),
    online, injectKey, beep, ended, show,
    links: () => (online.links ? online.links() : null),
    // The stored maps (storage.js).
    get maps() { return maps(); },
    // The program's side (online.js): a message to its worker, and fn(m)
    // for each of its messages of type `t`.
    toProgram,
    onProgram: (t, fn) => programHooks.set(t, fn),
    // For tests: a look at the program's files, as FS.readdir, readFile,
    // analyzePath ({ exists }) or stat would answer it; a promise.
    fs: (op, ...args) => ask("fs", op, ...args),
  };
})();

// The page names its program; no inline script, so the site's content
// security policy can forbid them. The site's other scripts, loaded after
// this one, have hooked in by then.
document.addEventListener("DOMContentLoaded", () => YardPage.startWhenReady(document.body.dataset.program));
