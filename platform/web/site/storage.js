// The player's maps, kept in the browser's storage (IndexedDB) for every page
// of the site.
//
// API (YardStorage, also YardPage.maps). Names are file names as the
// programs open them: the base name typed at a prompt plus ".dat", in UTF-8
// ("café.dat"). Every call returns a promise; calls run one after another.
//
//   list()                 [{ name, base, size, bytes, modified }] of the
//                          stored maps, by name; bytes is a Uint8Array,
//                          modified a Date
//   read(name)             the map's bytes, or null when there is none
//   importFile(name, bytes)  bytes (or a File) stored as a map under name,
//                          only its 324 cells kept (replacing one of that
//                          name) once the programs' own map reader has read
//                          it whole and the name is one a person can type at
//                          their prompts; { ok, name, message } (the message
//                          gives the reader's reason for a refusal);
//                          with { replace: false } a map of that name is
//                          left as it is and the result says { taken }
//   remove(name)           { ok, bytes, message }: bytes are what was
//                          stored, for an Undo
//   rename(from, to)       refused when a map is named `to`; { ok, name, message }
//   download(name)         the browser's download of the map; true if there
//                          was one to download
//   downloadBytes(name, bytes)  the browser's download of bytes as a file
//   onChange(callback)     called after the stored maps changed, here or
//                          in another page of the site
//
// For a page that runs a program (shell.js): attach, lockOutside, rest,
// settled, unkept; flush is what the program's fsync waits for
// (storage_sync.js). Its hooks: problem(text), stored(), unkept(names).
//
// A page that runs a program (attach) keeps its own copy of the maps in the
// program's folder /maps. Storage and that copy are merged file by file: a
// write stores only the files this page changed since it last read them, and
// removes only those it removed that nobody changed meanwhile, so a page
// never drops or rolls back what another page stored. Every write goes
// through that one merge, the program's saves too (their fsync waits for it).
// A write the browser refuses changes nothing stored and puts this page's
// copy of those files back as stored: the save that asked for it fails with
// "Disk full" (refused for want of room) or "Path/File access error".
"use strict";

const YardStorage = (() => {
  const FOLDER = "/maps";
  // The layout emscripten's IDBFS gave the storage, kept so that maps stored
  // by earlier versions of the site are still there.
  const DB_NAME = "/maps", DB_VERSION = 21, STORE = "FILE_DATA";
  // Loaded before this script: the programs' checks (map_checks.js) and the
  // storage's room (storage_room.js).
  const { SCRATCH, nameProblem, mapProblem, importedBytes } = YardMapChecks;
  const { isFull, describe, fullText, freedText } = YardStorageRoom;

  let FS = null;      // the program's file system, on a page that runs one
  let available = typeof indexedDB !== "undefined";
  let hooks = { problem() {}, stored() {}, unkept() {} };
  const listeners = [];
  // Each file's time as this page's copy and the storage both had it when
  // they last agreed.
  const agreed = new Map();
  // This page's saves that another page's save of the same name came
  // before: path -> { localTime, storedTime }. Held back until this page
  // saves that file again over the same stored copy (it was told, and saved
  // again), so no page replaces what another stored without a word.
  const held = new Map();
  // Files whose stored copy is this page's own write, and those of them
  // another page has since stored over: this page's version of those lives
  // only in its program.
  const mine = new Set();
  const lost = new Set();
  // Each file's time in the version this page's program last opened or
  // this page last stored: a save goes over that version, and over no other
  // without a word.
  const basis = new Map();
  let ownAccess = 0;  // the page's own reads and writes, which the program did not make
  // Where nothing is stored: each map's time when its save was last reported.
  const toldUnkept = new Map();
  let lastUnkept = "";
  let queue = Promise.resolve();
  let pending = 0;
  const channel = typeof BroadcastChannel !== "undefined" ? new BroadcastChannel("yard-maps") : null;

  const pathOf = (name) => `${FOLDER}/${name}`;
  const nameOf = (path) => path.slice(FOLDER.length + 1);
  // A save's temporary file (.yard-save-PID-N) and the like: never a map, never
  // stored, and one found in storage (left by a killed browser) is removed.
  const isScratch = (name) => (name.startsWith(".yard-") && !name.endsWith(".dat")) || /^\.import-\d+\.tmp$/.test(name);
  const inFolder = (path) => path.startsWith(FOLDER + "/") && !nameOf(path).includes("/");
  const isMap = (name) => name.endsWith(".dat") && !isScratch(name);
  // The file the programs open for a given name, or why there is none.
  function mapFileName(given) {
    const file = YardMapChecks.fileName(given);
    return file.problem ? file : { ...file, path: pathOf(file.name) };
  }

  // One storage operation at a time, in the order asked.
  function run(op) {
    pending++;
    const result = queue.then(op).finally(() => { pending--; });
    queue = result.catch(() => {});
    return result;
  }

  async function settled() {
    while (pending) await queue;
  }

  function notify() {
    for (const callback of listeners) {
      try { callback(); } catch (err) { console.error(err); }
    }
  }

  // The maps this page holds that storage does not: every map of the folder
  // where nothing is stored, else the saves held back and those stored over.
  function unkept() {
    if (!FS) return [];
    if (!available) return [...localFiles().keys()].map(nameOf).filter(isMap).sort();
    return [...new Set([...held.keys(), ...lost])].map(nameOf).sort();
  }

  function reportUnkept() {
    const names = unkept();
    if (names.join("/") === lastUnkept) return;
    lastUnkept = names.join("/");
    try { hooks.unkept(names); } catch (err) { console.error(err); }
  }

  // --- the storage --------------------------------------------------------

  let opened = null;
  function database() {
    if (!opened) {
      opened = new Promise((resolve, reject) => {
        const req = indexedDB.open(DB_NAME, DB_VERSION);
        req.onupgradeneeded = () => {
          const db = req.result;
          const store = db.objectStoreNames.contains(STORE) ? req.transaction.objectStore(STORE) : db.createObjectStore(STORE);
          if (!store.indexNames.contains("timestamp")) store.createIndex("timestamp", "timestamp", { unique: false });
        };
        req.onsuccess = () => {
          const db = req.result;
          // A newer version of the site in another tab needs it closed.
          db.onversionchange = () => { db.close(); opened = null; };
          resolve(db);
        };
        req.onerror = () => reject(req.error);
      });
      opened.catch(() => { opened = null; });
    }
    return opened;
  }

  // Runs fill(store) in one transaction: all of it happens, or none.
  // Resolves with what fill returned, or rejects with the browser's error.
  async function transaction(mode, fill) {
    const db = await database();
    return new Promise((resolve, reject) => {
      let tx, value;
      try {
        tx = db.transaction(STORE, mode);
        value = fill(tx.objectStore(STORE));
      } catch (err) {
        if (tx) try { tx.abort(); } catch (_) { /* already over */ }
        return reject(err);
      }
      tx.oncomplete = () => resolve(value);
      // A refused request aborts its transaction, and a refused commit (no
      // room) aborts it with no request failing: abort is the one place to
      // hear of either.
      tx.onabort = () => reject(tx.error || new Error("the browser gave up the write"));
      tx.onerror = (e) => e.preventDefault();
    });
  }

  // Every stored file of the folder: path -> { timestamp, mode, contents }.
  function readStored() {
    return transaction("readonly", (store) => {
      const out = new Map();
      const keys = store.getAllKeys();
      const values = store.getAll();
      values.onsuccess = () => {
        keys.result.forEach((key, i) => {
          const entry = values.result[i];
          // Files only (a folder's entry has no contents), with the time
          // the merge goes by.
          if (typeof key === "string" && inFolder(key) && entry && entry.timestamp instanceof Date) out.set(key, entry);
        });
      };
      return out;
    });
  }

  // --- this page's copy (a page that runs a program) ------------------------

  // The page's own writes to the folder go past the permissions that keep
  // the programs out of everything but the folder.
  function asPage(fn) {
    ownAccess++;
    try {
      return YardMapChecks.unlocked(FS, fn);
    } finally {
      ownAccess--;
    }
  }

  const readOwn = (path) => asPage(() => FS.readFile(path));

  // Notes the version of each map the program opens.
  function watchOpens() {
    const open = FS.open;
    FS.open = function (...args) {
      const stream = open.apply(this, args);
      if (!ownAccess && stream && typeof stream.path === "string" && inFolder(stream.path)) {
        try {
          const st = FS.stat(stream.path);
          if (FS.isFile(st.mode)) basis.set(stream.path, st.mtime.getTime());
        } catch (_) { /* gone already */ }
      }
      return stream;
    };
  }

  function localFiles() {
    const files = new Map();
    for (const name of FS.readdir(FOLDER)) {
      if (name === "." || name === ".." || isScratch(name)) continue;
      const st = FS.stat(pathOf(name));
      if (FS.isFile(st.mode)) files.set(pathOf(name), st);
    }
    return files;
  }

  // Puts a file in place whole: a program reading the old one (suspended in
  // the middle of a load) goes on reading the old one.
  function putLocal(path, contents, timestamp) {
    asPage(() => {
      const temp = `${SCRATCH}/incoming`;
      FS.writeFile(temp, contents);
      FS.utime(temp, +timestamp, +timestamp);
      FS.rename(temp, path);
    });
  }

  function dropLocal(path) {
    try { asPage(() => FS.unlink(path)); } catch (_) { /* not there */ }
  }

  const wantsStoring = (path, st) => agreed.get(path) !== st.mtime.getTime() &&
    !(held.has(path) && held.get(path).localTime === st.mtime.getTime());

  function changedLocally() {
    const local = localFiles();
    for (const [path, st] of local) if (wantsStoring(path, st)) return true;
    for (const path of agreed.keys()) if (!local.has(path)) return true;
    return false;
  }

  // Where nothing is stored, a save says so once, and the list still shows
  // what the programs saved.
  function pushNowhere(local) {
    const saved = [...local].filter(([p, st]) => isMap(nameOf(p)) && toldUnkept.get(p) !== st.mtime.getTime());
    if (!saved.length) return;
    for (const [p, st] of saved) toldUnkept.set(p, st.mtime.getTime());
    const names = saved.map(([p]) => nameOf(p)).join(", ");
    hooks.problem(`This browser keeps no maps: ${names} is saved in this page only and is gone when the page ` +
      "closes. Download it to keep it.");
    notify();
  }

  // This page's changes into storage, in one transaction. Resolves with ""
  // (stored, held back, or nothing to store), "full" or "failed". `replacing`
  // names the files the caller means to store over whatever is there.
  async function pushNow(replacing = []) {
    if (!FS) return "";
    const local = localFiles();
    if (!available) {
      pushNowhere(local);
      reportUnkept();
      return "";
    }
    const writes = [...local.keys()].filter((p) => replacing.includes(p) || wantsStoring(p, local.get(p))).sort();
    const gone = [...agreed.keys()].filter((p) => !local.has(p));
    if (!writes.length && !gone.length) return "";
    const settledTimes = new Map();
    const holding = new Map();
    let thrown = null;  // a write refused inside a request's callback
    try {
      await transaction("readwrite", (store) => {
        for (const path of writes) {
          const st = local.get(path);
          const here = st.mtime.getTime();
          const req = store.get(path);
          req.onsuccess = () => {
            const there = req.result && req.result.timestamp instanceof Date ? req.result.timestamp.getTime() : undefined;
            const hold = held.get(path);
            const toldAndSavedAgain = hold && hold.storedTime === there;
            if (there !== undefined && there !== basis.get(path) && !toldAndSavedAgain && !replacing.includes(path)) {
              holding.set(path, { localTime: here, storedTime: there });
              return;
            }
            try {
              store.put({ timestamp: st.mtime, mode: st.mode, contents: readOwn(path) }, path);
            } catch (err) {
              thrown = thrown || err;
              store.transaction.abort();
              return;
            }
            settledTimes.set(path, here);
          };
        }
        for (const path of gone) {
          // Removed here; stays removed only if nobody stored it since.
          const req = store.get(path);
          req.onsuccess = () => {
            if (req.result && req.result.timestamp.getTime() === agreed.get(path)) store.delete(path);
          };
          settledTimes.set(path, null);
        }
      });
    } catch (caught) {
      const err = thrown || caught;
      await putBack([...writes, ...gone].filter((p) => !held.has(p)));
      hooks.problem(isFull(err)
        ? `Nothing was stored: ${await fullText()}. The stored maps are as they were. ` +
          "Delete or download maps to make room."
        : `Your maps cannot be kept in this browser (${describe(err)}); download them before you leave.`);
      return isFull(err) ? "full" : "failed";
    }
    for (const [path, time] of settledTimes) {
      if (time !== null && (held.has(path) || lost.has(path))) hooks.problem(`${nameOf(path)} is stored, over the other page's map.`, true);
      held.delete(path);
      lost.delete(path);
      if (time === null) {
        agreed.delete(path);
        mine.delete(path);
        basis.delete(path);
      } else {
        agreed.set(path, time);
        basis.set(path, time);
        mine.add(path);
      }
    }
    for (const [path, hold] of holding) {
      held.set(path, hold);
      hooks.problem(`${nameOf(path)} was not stored: another page of this site saved a map of that name after ` +
        "this page read it, and that one is kept. Save again to store this page's map over it, or save it " +
        "under another name.");
    }
    if (settledTimes.size) {
      YardStorageRoom.stored();
      hooks.stored();
      if (channel) channel.postMessage("changed");
      notify();
    }
    reportUnkept();
    return "";
  }

  // After a refused write: this page's copy of those files as stored.
  async function putBack(paths) {
    let stored;
    try {
      stored = await readStored();
    } catch (_) {
      return;  // storage unreadable: the copy stays as the programs left it
    }
    for (const path of paths) {
      const entry = stored.get(path);
      if (entry && entry.contents) {
        putLocal(path, entry.contents, entry.timestamp);
        agreed.set(path, entry.timestamp.getTime());
      } else {
        dropLocal(path);
        agreed.delete(path);
      }
    }
    notify();
  }

  // What other pages stored, removed or renamed since this page last read,
  // into this page's copy, except where this page changed a file meanwhile
  // (its next write stores that one). Leftovers of killed saves go.
  async function pullNow() {
    if (!available) return true;
    let stored;
    try {
      stored = await readStored();
    } catch (err) {
      hooks.problem(`Your saved maps could not be read from this browser (${describe(err)}).`);
      return false;
    }
    const leftovers = [...stored.keys()].filter((p) => isScratch(nameOf(p)));
    if (leftovers.length) {
      try {
        await transaction("readwrite", (store) => { for (const p of leftovers) store.delete(p); });
      } catch (_) { /* tried again at the next start */ }
      for (const p of leftovers) stored.delete(p);
    }
    if (!FS) return true;
    const local = localFiles();
    const timeHere = (path) => (local.has(path) ? local.get(path).mtime.getTime() : undefined);
    let changed = false;
    for (const [path, entry] of stored) {
      const time = entry.timestamp.getTime();
      if (time === agreed.get(path) || timeHere(path) !== agreed.get(path) || !entry.contents) continue;
      putLocal(path, entry.contents, entry.timestamp);
      agreed.set(path, time);
      changed = true;
      if (mine.delete(path)) {
        // This page's program may still hold the map it saved there.
        lost.add(path);
        hooks.problem(`Another page of this site saved its own ${nameOf(path)} over the one this page saved: ` +
          "save again to store this page's map, or save it under another name.");
      }
    }
    for (const path of [...agreed.keys()]) {
      if (stored.has(path)) continue;
      // Removed elsewhere: here too, unless changed here since.
      if (timeHere(path) === agreed.get(path)) {
        dropLocal(path);
        changed = true;
      }
      agreed.delete(path);
      mine.delete(path);
    }
    if (changed) notify();
    reportUnkept();
    return true;
  }

  const push = () => run(pushNow);
  const pull = () => run(pullNow);

  // --- the operations -----------------------------------------------------------

  function entryOf(name, bytes, modified) {
    return { name, base: name.slice(0, -4), size: bytes.length, bytes, modified };
  }

  const list = () => run(async () => {
    if (FS) {
      await pullNow();
      const out = [];
      for (const [path, st] of localFiles()) {
        const name = nameOf(path);
        if (isMap(name)) out.push(entryOf(name, readOwn(path), st.mtime));
      }
      return out.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    }
    if (!available) return [];
    const out = [];
    for (const [path, entry] of await readStored()) {
      if (isMap(nameOf(path)) && entry.contents) out.push(entryOf(nameOf(path), new Uint8Array(entry.contents), entry.timestamp));
    }
    return out.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  });

  const read = (given) => run(async () => {
    const file = mapFileName(given);
    if (file.problem) return null;
    if (FS) {
      try { return readOwn(file.path); } catch (_) { return null; }
    }
    if (!available) return null;
    const entry = (await readStored()).get(file.path);
    return entry && entry.contents ? new Uint8Array(entry.contents) : null;
  });

  const refused = async (result) => (result === "full"
    ? `${await fullText()} (Disk full); nothing was changed`
    : "the browser would not store it; nothing was changed");

  const importFile = (given, bytes, { replace = true } = {}) => run(async () => {
    const file = mapFileName(given);
    if (file.problem) return { ok: false, message: file.problem };
    const whole = typeof Blob !== "undefined" && bytes instanceof Blob ? bytes.size : bytes.length ?? bytes.byteLength;
    let data = await importedBytes(bytes);
    let problem;
    try {
      problem = await nameProblem(file.base);
      if (!problem) {
        const read = await mapProblem(data);
        problem = read.problem;
        // Only the map is kept: what follows its fields the programs never
        // read, and it would make the map too large to store or share.
        data = data.slice(0, read.mapBytes);
      }
    } catch (err) {
      problem = describe(err);
    }
    if (problem) return { ok: false, message: `${given} was not imported: ${problem}.` };
    const leftOut = whole - data.length;
    const trimmed = leftOut > 0 ? ` Only its map was kept: the ${leftOut} bytes after its 324 cells, which the ` +
      "programs never read, were left out." : "";
    const taken = { ok: false, taken: true, message: `A map named ${file.name} is already there; nothing was replaced.` };
    if (FS) {
      await pullNow();
      if (!replace && localFiles().has(file.path)) return taken;
      putLocal(file.path, data, new Date());
      const result = await pushNow([file.path]);
      if (result) return { ok: false, message: `${given} was not imported: ${await refused(result)}.` };
    } else {
      if (!available) return { ok: false, message: "This browser keeps no maps." };
      let there = false, thrown = null;
      try {
        await transaction("readwrite", (store) => {
          if (replace) return store.put({ timestamp: new Date(), mode: 0o100666, contents: data }, file.path);
          const req = store.get(file.path);
          req.onsuccess = () => {
            there = !!req.result;
            if (there) return;
            try {
              store.put({ timestamp: new Date(), mode: 0o100666, contents: data }, file.path);
            } catch (err) {
              thrown = err;
              store.transaction.abort();
            }
          };
        });
      } catch (err) {
        return { ok: false, message: `${given} was not imported: ${await refused(isFull(thrown || err) ? "full" : "failed")}.` };
      }
      if (there) return taken;
      if (channel) channel.postMessage("changed");
      notify();
    }
    return { ok: true, name: file.name, trimmed: leftOut > 0,
      message: `Imported ${file.name}: in the game, choose 5 and type ${file.base}.${trimmed}` };
  });

  const remove = (given) => run(async () => {
    const file = mapFileName(given);
    if (file.problem) return { ok: false, message: file.problem };
    if (FS) {
      await pullNow();
      if (!localFiles().has(file.path)) return { ok: false, message: `There is no map named ${file.name}.` };
      const bytes = readOwn(file.path);
      dropLocal(file.path);
      const result = await pushNow();
      if (result) return { ok: false, message: `${file.name} was not deleted: ${await refused(result)}.` };
      const freed = await freedText();
      return { ok: true, bytes, freed, message: `Deleted ${file.name}.${freed}` };
    }
    if (!available) return { ok: false, message: "This browser keeps no maps." };
    let found = false, bytes = null;
    try {
      await transaction("readwrite", (store) => {
        const req = store.get(file.path);
        req.onsuccess = () => {
          found = !!req.result;
          if (found) {
            bytes = req.result.contents ? new Uint8Array(req.result.contents) : new Uint8Array(0);
            store.delete(file.path);
          }
        };
      });
    } catch (err) {
      return { ok: false, message: `${file.name} was not deleted: ${await refused(isFull(err) ? "full" : "failed")}.` };
    }
    if (!found) return { ok: false, message: `There is no map named ${file.name}.` };
    if (channel) channel.postMessage("changed");
    notify();
    const freed = await freedText();
    return { ok: true, bytes, freed, message: `Deleted ${file.name}.${freed}` };
  });

  const rename = (fromName, toName) => run(async () => {
    const from = mapFileName(fromName);
    if (from.problem) return { ok: false, message: from.problem };
    const to = mapFileName(toName);
    if (to.problem) return { ok: false, message: to.problem };
    if (from.name === to.name) return { ok: true, name: to.name, message: "" };
    let problem;
    try {
      problem = await nameProblem(to.base);
    } catch (err) {
      problem = describe(err);
    }
    if (problem) return { ok: false, message: `${from.name} was not renamed to ${to.name}: ${problem}.` };
    if (FS) {
      await pullNow();
      const local = localFiles();
      if (!local.has(from.path)) return { ok: false, message: `There is no map named ${from.name}.` };
      if (local.has(to.path)) return { ok: false, message: `A map named ${to.name} is already there.` };
      asPage(() => FS.rename(from.path, to.path));
      const result = await pushNow();
      if (result) return { ok: false, message: `${from.name} was not renamed: ${await refused(result)}.` };
    } else {
      if (!available) return { ok: false, message: "This browser keeps no maps." };
      let problem = "";
      try {
        await transaction("readwrite", (store) => {
          const old = store.get(from.path);
          const taken = store.get(to.path);
          taken.onsuccess = () => {
            if (!old.result) problem = `There is no map named ${from.name}.`;
            else if (taken.result) problem = `A map named ${to.name} is already there.`;
            else {
              store.put(old.result, to.path);
              store.delete(from.path);
            }
          };
        });
      } catch (err) {
        return { ok: false, message: `${from.name} was not renamed: ${await refused(isFull(err) ? "full" : "failed")}.` };
      }
      if (problem) return { ok: false, message: problem };
      if (channel) channel.postMessage("changed");
      notify();
    }
    return { ok: true, name: to.name, message: `Renamed ${from.name} to ${to.name}.` };
  });

  function downloadBytes(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    // Late enough for the browser to have taken it.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function download(given) {
    const bytes = await read(given);
    if (!bytes) return false;
    downloadBytes(mapFileName(given).name, bytes);
    return true;
  }

  function onChange(callback) {
    listeners.push(callback);
  }

  // --- a page that runs a program ----------------------------------------------

  // Before the program starts (emscripten's preRun): the folder, filled from
  // storage before main runs. `with` are the page's hooks: problem(text) for
  // a message to show, stored() after each write.
  function attach(mod, withHooks) {
    FS = mod.FS;
    YardMapChecks.use(mod);
    hooks = Object.assign(hooks, withHooks);
    mod.yardStorage = api;
    FS.mkdir(FOLDER);
    FS.mkdir(SCRATCH);
    FS.chdir(FOLDER);
    watchOpens();
    if (!available) {
      hooks.problem("This browser keeps no maps: download them before you leave.");
      return;
    }
    mod.addRunDependency("yard-maps");
    pull().then((read) => {
      // Storage that cannot even be read at the start keeps nothing: the
      // programs save into the page alone, and the page says so.
      if (!read) {
        available = false;
        hooks.problem("This browser keeps no maps here: download them before you leave.");
      }
    }).finally(() => mod.removeRunDependency("yard-maps"));
    // In the program's worker, the page asks for the pull instead.
    if (typeof document === "undefined") return;
    document.addEventListener("visibilitychange", () => { if (!document.hidden) pull(); });
    window.addEventListener("focus", () => { pull(); });
  }

  // Every page hears what the others stored: a page with a program takes it
  // into its folder, a page without one (the map list) looks again.
  if (channel) channel.onmessage = () => { FS ? pull() : notify(); };
  if (typeof document !== "undefined") {
    document.addEventListener("visibilitychange", () => { if (!FS && !document.hidden) notify(); });
    // The browser's leave-page question while a map lives only in this page,
    // whatever its program believes (and after it ended).
    window.addEventListener("beforeunload", (e) => {
      if (!unkept().length) return;
      e.preventDefault();
      e.returnValue = "";
    });
  }

  // Once the file system is complete (onRuntimeInitialized): the programs
  // may write only into the folder, the one place that is kept. A save
  // anywhere else (/tmp/x, ../x, the built-in maps) fails as in a read-only
  // folder instead of vanishing with the page.
  function lockOutside() {
    const lock = (path) => {
      const st = FS.stat(path);
      if (FS.isDir(st.mode)) {
        for (const name of FS.readdir(path)) {
          if (name === "." || name === "..") continue;
          const child = path === "/" ? `/${name}` : `${path}/${name}`;
          // Devices and the process's own folders are not files to lock.
          if (child !== FOLDER && child !== "/dev" && child !== "/proc") lock(child);
        }
        FS.chmod(path, 0o555);
      } else if (FS.isFile(st.mode)) {
        FS.chmod(path, 0o444);
      }
    };
    lock("/");
    for (const path of ["/dev", "/proc", "/proc/self"]) {
      try { FS.chmod(path, 0o555); } catch (_) { /* not in this build */ }
    }
  }

  // What the program's fsync waits for (platform/web/storage_sync.js): the
  // folder's changes stored. "" when stored, "full" or "failed" when not.
  function flush(path) {
    if (!FS || !(path === FOLDER || inFolder(path))) return Promise.resolve("");
    return push();
  }

  // Called whenever the program rests: stores what a program changed without
  // asking (nothing today: every save flushes), cheaply when nothing did.
  function rest() {
    if (FS && available && !pending && changedLocally()) push();
  }

  const api = {
    list, read, importFile, remove, rename, download, downloadBytes, onChange,
    attach, lockOutside, flush, rest, settled, pull,
    get available() { return available; },
    // The maps this page holds that are not stored (a save held back, one
    // another page stored over, or every map where nothing is kept).
    unkept,
  };
  return api;
})();
