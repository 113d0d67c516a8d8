// The page's side of the browser front end: the canvas, the keyboard, the
// program's sleeps, the beep, full screen, and the list of the player's maps
// (kept by storage.js). What a key means and how long to sleep is decided in the
// program (platform/web); this only carries it out.
"use strict";

const YardPage = (() => {
  // Figures the tests and the benchmarks read.
  const stats = {
    lastDrawAt: 0,      // performance.now() of the last picture
    wakeups: 0,         // times the program was resumed
    deadlines: [],      // when each wait that reached its deadline ended
    keyToPicture: [],   // ms from a key press to the next picture
    keyFrames: [],      // frame pauses that ended between the two
    beeps: 0,
    beepsPlayed: 0,     // of them, those Web Audio took
    syncs: 0,
    ended: false,
  };

  let Module = null;
  let canvas, context, image = null;
  let cells = null, columns = 0, rows = 0;
  let wake = null;          // resolves the sleep in progress
  let keyAt = -1, framesSinceKey = 0;
  let audio = null, beepEnd = 0;
  let mapLinks = [];
  let unsavedWork = false;  // the program holds work its files do not
  // Where online play (online.js) hooks in: `remote` true for a page that
  // runs no program but shows another's; key(code) true when it takes a
  // press (as a console key) away from the program; picture(...) each
  // picture shown; beep(hz, seconds); ready() once the WebAssembly is there;
  // links().
  const online = {};

  const $ = (id) => document.getElementById(id);
  // A message under the picture: what went wrong, or (good) what went well.
  const status = (text, good = false) => {
    const box = $("status");
    box.textContent = text;
    box.classList.toggle("good", good);
  };
  const restHooks = [], startHooks = [];

  // --- the player's maps (storage.js) -----------------------------------

  const storage = YardStorage;
  // Every save stores itself (its fsync waits for storage), so this look at
  // the folder only catches what a program changed without one: once a
  // second is enough, where every pause of a match (40 a second) would read
  // the whole folder.
  let restedAt = -Infinity;
  const syncIfChanged = () => {
    const now = performance.now();
    if (now - restedAt < 1000) return;
    restedAt = now;
    storage.rest();
  };
  const settled = () => storage.settled();

  async function showMaps() {
    const maps = await storage.list();
    for (const url of mapLinks) URL.revokeObjectURL(url);
    mapLinks = [];
    const box = $("maps");
    box.textContent = "";
    $("maps-label").textContent = maps.length ? "Download your maps:" : "No maps of your own yet.";
    for (const map of maps) {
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
      const result = await storage.importFile(file.name, new Uint8Array(await file.arrayBuffer()));
      status(result.message, result.ok);
    }
  }

  // --- what the program calls -------------------------------------------

  function draw(rgba, width, height, cellsPtr, cellColumns, cellRows) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = null;
    }
    if (!image) image = context.createImageData(width, height);
    image.data.set(Module.HEAPU8.subarray(rgba, rgba + width * height * 4));
    context.putImageData(image, 0, 0);
    cells = Module.HEAPU8.slice(cellsPtr, cellsPtr + cellColumns * cellRows * 2);
    columns = cellColumns;
    rows = cellRows;
    const now = performance.now();
    stats.lastDrawAt = now;
    if (keyAt >= 0) {
      stats.keyToPicture.push(now - keyAt);
      stats.keyFrames.push(framesSinceKey);
      keyAt = -1;
    }
  }

  // A message to ourselves comes back at once, without the clamping of
  // short timers: the yield of a program busy without waiting. Waits sleep
  // on timers alone.
  const channel = new MessageChannel();
  let yielded = null;
  channel.port1.onmessage = () => { const r = yielded; yielded = null; if (r) r(); };

  async function sleep(kind, ms) {
    syncIfChanged();
    for (const hook of restHooks) hook();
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
      if (kind === YardContract.kSleepTimer) {
        timer = setTimeout(finish, ms);
      } else if (kind === YardContract.kSleepYield) {
        yielded = finish;
        channel.port2.postMessage(0);
      }
      // kSleepForever: only input resumes it.
    });
    await settled();
    stats.wakeups++;
  }

  function deadline() {
    framesSinceKey++;
    const t = stats.deadlines;
    t.push(performance.now());
    if (t.length > 4000) t.splice(0, 2000);
  }

  // The tone comes from the program, which sounds the same in a window.
  function beep(hz, seconds) {
    if (online.beep) online.beep(hz, seconds);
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

  function unsaved(flag) { unsavedWork = flag; }

  async function ended(text) {
    storage.rest();
    await settled();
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
    if (!Module || !Module._yard_web_key || stats.ended || e.isComposing) return;
    if (e.target instanceof HTMLInputElement) return;
    if (escapesFullScreen(e)) {
      // Where the browser left Esc to the page, it still leaves full screen.
      document.exitFullscreen().catch(() => {});
      return;
    }
    const C = YardContract;
    const mods = (e.shiftKey ? C.kModShift : 0) | (e.ctrlKey ? C.kModCtrl : 0) | (e.altKey ? C.kModAlt : 0) |
      (e.metaKey ? C.kModMeta : 0) | (e.getModifierState && e.getModifierState("AltGraph") ? C.kModAltGraph : 0);
    const r = sendKey(e.key || "", e.code || "", mods);
    if (r & C.kKeyTaken) e.preventDefault();
    if (r & C.kKeyFullScreen) toggleFullScreen();
  }

  // A key press as the keyboard gives it (also from the page's on-screen
  // buttons); answers as yard_web_key.
  function sendKey(key, code, mods = 0) {
    const C = YardContract;
    Module.stringToUTF8(key, Module._yard_web_key_text(), C.kKeyTextBytes);
    Module.stringToUTF8(code, Module._yard_web_code_text(), C.kKeyTextBytes);
    if (online.key) {
      const t = Module._yard_web_translate_key(mods);
      const key = t >> C.kTranslatedKeyShift;
      if (online.key(key)) {
        if (key) keyArrived();
        return (t & (C.kKeyTaken | C.kKeyFullScreen)) | (key ? C.kKeyToProgram : 0);
      }
    }
    const r = Module._yard_web_key(mods);
    if (r & C.kKeyToProgram) keyArrived();
    return r;
  }

  // Input went to the program: resume it if it sleeps.
  function keyArrived() {
    if (keyAt < 0) {
      keyAt = performance.now();
      framesSinceKey = 0;
    }
    if (wake) wake();
  }

  // Typed for the player by the page (a map opened from the map list): as a
  // key press of that key and code, no modifiers. False while the program
  // cannot take it.
  function typeKey(key, code = "") {
    if (!Module || !Module._yard_web_key || stats.ended) return false;
    return (sendKey(key, code) & YardContract.kKeyToProgram) !== 0;
  }

  // The pointer over the picture: the program decides what it wants of it
  // (nothing, unless it asked for the mouse). The DOM numbers the buttons as
  // the program does.
  let held = -1, pointerTaken = false;
  function onPointer(e, action) {
    if (!Module || !Module._yard_web_mouse || stats.ended) return;
    if (action === YardContract.kMousePress) held = e.button;
    if (held < YardContract.kMouseLeft || held > YardContract.kMouseRight) return;
    const box = canvas.getBoundingClientRect();
    const taken = Module._yard_web_mouse(action, held, e.clientX - box.left, e.clientY - box.top, box.width, box.height);
    if (action === YardContract.kMousePress) pointerTaken = !!taken;
    if (action === YardContract.kMouseRelease) held = -1;
    if (taken) {
      e.preventDefault();
      if (wake) wake();
    }
  }

  // A console key from elsewhere, as if typed here; false when the program
  // is not there to take it.
  function injectKey(code) {
    if (!Module || !Module._yard_web_remote_key || stats.ended || !Module._yard_web_remote_key(code)) return false;
    if (wake) wake();
    return true;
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
      onPointer(e, YardContract.kMousePress);
    });
    screen.addEventListener("pointermove", (e) => { if (held >= 0) onPointer(e, YardContract.kMouseDrag); });
    screen.addEventListener("pointerup", (e) => onPointer(e, YardContract.kMouseRelease));
    screen.addEventListener("contextmenu", (e) => { if (pointerTaken) e.preventDefault(); });
    $("fullscreen").addEventListener("click", () => { toggleFullScreen(); canvas.focus(); });
    $("import").addEventListener("change", (e) => {
      importFiles(Array.from(e.target.files)).finally(() => { e.target.value = ""; canvas.focus(); });
    });
    $("restart").addEventListener("click", () => location.reload());
    // The browser's own leave-page question, as any web editor asks it.
    window.addEventListener("beforeunload", (e) => {
      if (!unsavedWork || stats.ended) return;
      e.preventDefault();
      e.returnValue = "";
    });
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});

    Module = window.Module = {
      yardPage: { sleep, draw, beep, ended, deadline, unsaved, picture: (...a) => { if (online.picture) online.picture(...a); },
        keepMatch: (bytes) => { if (typeof YardReplays !== "undefined") YardReplays.keep(bytes); } },
      noInitialRun: !!online.remote,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      preRun: [() => {
        storage.onChange(showMaps);
        storage.attach(Module, { problem: status, stored: () => { stats.syncs++; } });
        for (const hook of startHooks) hook(Module.FS, Module);
      }],
      onRuntimeInitialized: () => {
        // Only the maps folder is kept; a save anywhere else fails.
        storage.lockOutside();
        showMaps();
        canvas.focus();
        if (online.ready) online.ready();
      },
      onAbort: (what) => { ended("The program stopped on an error: " + what); },
    };
    const script = document.createElement("script");
    script.src = program + ".js";
    script.onerror = () => status(`${program}.js could not be loaded.`);
    document.body.appendChild(script);
  }

  // For the site's other scripts (pads.js): the program, and a way to hand it
  // input and resume it.
  const hooks = {
    get module() { return Module && Module._yard_web_key ? Module : null; },
    get ended() { return stats.ended; },
    sendKey: (key, code) => (Module && Module._yard_web_key && !stats.ended ? sendKey(key, code) : 0),
    inputArrived: keyArrived,
    redraw: () => { if (wake) wake(); },
  };

  return {
    start, stats, screenText, hooks, typeKey,
    say: status,
    // fn() each time the program waits for a key or a deadline.
    onRest: (fn) => restHooks.push(fn),
    // fn(FS, Module) before the program starts, its folder of maps in place.
    beforeStart: (fn) => startHooks.push(fn),
    get unsavedWork() { return unsavedWork; },
    online, injectKey, beep, ended,
    links: () => (online.links ? online.links() : null),
    // The stored maps (storage.js).
    maps: storage,
  };
})();

// The page names its program; no inline script, so the site's content
// security policy can forbid them. The site's other scripts, loaded after
// this one, have hooked in by then.
document.addEventListener("DOMContentLoaded", () => YardPage.start(document.body.dataset.program));
