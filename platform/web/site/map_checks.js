// What the programs' own code says of a map before the site keeps it
// (tools/site/map_check_export.cpp): the file name they open for a name, why
// they could not open it by its typed name, and why their map reader would
// not load its bytes. storage.js asks before every import and rename.
//
// API (YardMapChecks):
//   fileName(given)        { name, base } the programs open for a given name
//                          (NFC, ending in .dat), or { problem }
//   nameProblem(base)      a promise: why `base` cannot be typed at the
//                          programs' prompts, or ""
//   mapProblem(bytes)      a promise: { problem, mapBytes }, the reader's
//                          message or "" and the bytes the map's fields take
//   importedBytes(given)   a promise: no more of a Uint8Array, Blob or buffer
//                          than the reader would ever look at
//   use(program)           on a page that runs a program: ask it, not a module
//                          of the checks alone (yardcheck.js)
//   unlocked(fs, fn)       fn run past the permissions that keep the programs
//                          out of everything but their folder
//   SCRATCH                where the page puts a file before it takes its
//                          place or is checked; the programs cannot write there
"use strict";

const YardMapChecks = (() => {
  const SCRATCH = "/yard-scratch";
  const MAX_NAME_BYTES = 255;  // as a disk holds a name, and as the programs refuse longer ones
  const utf8Length = (s) => new TextEncoder().encode(s).length;

  let program = null;

  function unlocked(fs, fn) {
    const was = fs.ignorePermissions;
    fs.ignorePermissions = true;
    try {
      return fn();
    } finally {
      fs.ignorePermissions = was;
    }
  }

  function fileName(given) {
    const name = String(given).normalize("NFC");
    const m = /^(.*)\.dat$/is.exec(name);
    if (!m || m[1] === "") return { problem: `${given} is not a map file: its name must end in .dat.` };
    const base = m[1];
    if (base.includes("/") || base.includes("\0")) return { problem: `${given}: a map's name cannot hold "/".` };
    const file = base + ".dat";
    if (utf8Length(file) > MAX_NAME_BYTES) {
      return { problem: `${given}: the name is too long for a file (${MAX_NAME_BYTES} bytes at most).` };
    }
    return { name: file, base };
  }

  // The program on a page that runs one, else a module of the checks alone.
  let checks = null;
  function checker() {
    if (!checks) {
      checks = program && program._yard_web_check_map ? Promise.resolve(program) : new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.src = "yardcheck.js";
        script.onload = () => YardCheckModule().then(resolve, reject);
        script.onerror = () => reject(new Error("the site's map reader could not be loaded"));
        document.head.appendChild(script);
      });
      checks.catch(() => { checks = null; });
    }
    return checks;
  }

  function ask(mod, check, text) {
    mod.stringToUTF8(text, mod._yard_web_check_text(), mod._yard_web_check_text_size());
    const heap = mod.HEAPU8;
    const at = mod[check]();
    let end = at;
    while (heap[end]) end++;
    return new TextDecoder().decode(heap.subarray(at, end));
  }

  async function nameProblem(base) {
    return ask(await checker(), "_yard_web_check_name", base);
  }

  async function mapProblem(bytes) {
    const mod = await checker();
    const fs = mod.FS;
    const path = `${SCRATCH}/check`;
    return unlocked(fs, () => {
      if (!fs.analyzePath(SCRATCH).exists) fs.mkdir(SCRATCH);
      fs.writeFile(path + ".dat", bytes);
      try {
        const problem = ask(mod, "_yard_web_check_map", path);
        return { problem, mapBytes: problem ? 0 : mod._yard_web_check_map_bytes() };
      } finally {
        fs.unlink(path + ".dat");
      }
    });
  }

  // The reader reads as if a file ended there.
  const READ_BOUND = 1 << 20;
  async function importedBytes(given) {
    if (given instanceof Uint8Array) return given.subarray(0, READ_BOUND);
    if (typeof Blob !== "undefined" && given instanceof Blob) return new Uint8Array(await given.slice(0, READ_BOUND).arrayBuffer());
    return new Uint8Array(given).subarray(0, READ_BOUND);
  }

  return Object.freeze({
    SCRATCH, fileName, nameProblem, mapProblem, importedBytes, unlocked,
    use(mod) { program = mod; },
  });
})();
