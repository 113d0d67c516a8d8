// The map list: the player's stored maps (storage.js) and the game's own,
// each with the game's picture of it (the map pictures module), to play,
// edit, download, share by link, rename or delete; and a map brought by a
// shared link (share.js), to play or to store and edit.
"use strict";

const YardMaps = (() => {
  const $ = (id) => document.getElementById(id);
  const shown = (name) => YardShare.visibleName(name);
  let pictures = null;
  let stored = [];

  const el = (tag, text, cls) => {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  };
  const button = (text, act) => {
    const b = el("button", text);
    b.type = "button";
    b.addEventListener("click", act);
    return b;
  };

  // A message under the list: what went wrong, or (good) what went well,
  // with one thing to do about it (Undo).
  function say(text, good = false, action = null) {
    const box = $("status");
    // Messages name maps, and a name from a link may hold anything.
    box.textContent = shown(text);
    box.classList.toggle("good", good);
    if (!action) return null;
    const b = button(action.label, action.run);
    box.append(" ", b);
    return b;
  }

  // The game's picture of a map file, and why the game would refuse it ("" when
  // it plays it).
  async function draw(bytes) {
    pictures = pictures || YardPictureModule();
    const m = await pictures;
    const at = m._malloc(Math.max(bytes.length, 1));
    m.HEAPU8.set(bytes, at);
    const refusal = m.UTF8ToString(m._yard_map_picture(at, bytes.length));
    m._free(at);
    const w = m._yard_map_picture_width(), h = m._yard_map_picture_height();
    const from = m._yard_map_picture_rgba();
    const canvas = el("canvas", undefined, "map-picture");
    canvas.setAttribute("role", "img");
    canvas.width = w;
    canvas.height = h;
    canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.slice(from, from + w * h * 4).buffer), w, h), 0, 0);
    return { canvas, refusal };
  }

  async function builtinBytes(base) {
    const m = await (pictures = pictures || YardPictureModule());
    return m.FS.readFile(`/builtin/${base}.dat`);
  }

  // A name no stored map has now: `base`, else "base 2", "base 3", ...
  async function freeName(base) {
    const taken = new Set((await YardStorage.list()).map((m) => m.base));
    if (!taken.has(base)) return base;
    for (let n = 2; ; n++) if (!taken.has(`${base} ${n}`)) return `${base} ${n}`;
  }

  // Stores bytes under a name no map has, never over one: another page may
  // take the name between the look and the store. { ok, base, message }.
  async function storeAsNew(base, bytes) {
    for (;;) {
      const free = await freeName(base);
      const r = await YardStorage.importFile(`${free}.dat`, bytes, { replace: false });
      if (!r.taken) return { ...r, base: free };
    }
  }

  // What is stored under the entry's name now (another page may have saved
  // it since the list was drawn); a built-in map is the site's own.
  async function bytesNow(entry) {
    if (entry.builtin) return entry.bytes;
    const bytes = await YardStorage.read(entry.name);
    if (!bytes) {
      say(`There is no map named ${shown(entry.name)} any more.`);
      await refresh();
    }
    return bytes;
  }

  async function share(box, entry) {
    const bytes = await bytesNow(entry);
    if (!bytes) return;
    const base = entry.base;
    const link = await YardShare.link(base, bytes);
    box.textContent = "";
    const field = el("input", undefined, "share-link");
    field.readOnly = true;
    field.value = link;
    field.setAttribute("aria-label", `A link that carries ${shown(base)}`);
    box.append(field, button("Copy", async () => {
      field.select();
      try {
        await navigator.clipboard.writeText(link);
        say(`The link to ${shown(base)} is copied: whoever opens it can play the map or keep it.`, true);
      } catch (_) {
        say("Copy the selected link with Ctrl+C.", true);
      }
    }));
    box.hidden = false;
    field.select();
  }

  function renameForm(info, entry) {
    const form = el("form", undefined, "rename");
    const field = el("input");
    field.value = entry.base;
    field.setAttribute("aria-label", `New name for ${shown(entry.name)}`);
    form.append(field, el("span", ".dat"), button("Rename", () => form.requestSubmit()), button("Cancel", () => form.replaceWith(info)));
    form.addEventListener("submit", async (e) => {
      e.preventDefault();
      const r = await YardStorage.rename(entry.name, `${field.value}.dat`);
      say(r.message, r.ok);
      if (r.ok) await refresh();
    });
    field.addEventListener("keydown", (e) => { if (e.key === "Escape") form.replaceWith(info); });
    info.replaceWith(form);
    field.focus();
    field.select();
  }

  // Deletes what is stored under the name now, and offers it back; the
  // focus goes to the Undo, and after it to the map that came back.
  async function remove(entry) {
    const r = await YardStorage.remove(entry.name);
    if (!r.ok) {
      say(r.message);
      return refresh();
    }
    const undo = say(`Deleted ${shown(entry.name)}.${r.freed || ""}`, true, {
      label: "Undo",
      run: async () => {
        // Never over a map another page saved under the name meanwhile.
        let back = await YardStorage.importFile(entry.name, r.bytes, { replace: false });
        let name = entry.name;
        if (back.taken) {
          back = await storeAsNew(entry.base, r.bytes);
          name = `${back.base}.dat`;
          if (back.ok) back.message = `${shown(entry.name)} was saved again since it was deleted, so the deleted map is back as ${shown(name)}.`;
        } else if (back.ok) {
          back.message = `${shown(entry.name)} is back.`;
        }
        say(back.message, back.ok);
        await refresh();
        if (back.ok) focusRow(name);
      },
    });
    await refresh();
    undo.focus();
  }

  function focusRow(name) {
    const row = [...$("your-maps").children].find((li) => li.dataset.name === name);
    if (row) row.focus();
  }

  // One map of the list: its picture, its name, what can be done with it.
  async function item(entry) {
    const li = el("li", undefined, "map-item");
    const { canvas, refusal } = await draw(entry.bytes);
    li.append(canvas);
    const body = el("div", undefined, "map-body");
    const info = el("div", undefined, "map-name");
    info.append(el("strong", entry.builtin ? `Map ${entry.builtin}` : shown(entry.base)));
    if (entry.builtin) info.append(el("span", ` (${entry.name})`, "hint"));
    body.append(info);
    canvas.setAttribute("aria-label", `The map ${info.textContent} at the start of a match`);
    if (refusal) body.append(el("p", `The game does not play it: ${refusal}`, "refusal"));
    const actions = el("div", undefined, "map-actions");
    const shareBox = el("div", undefined, "share");
    shareBox.hidden = true;
    const play = button("Play", () => {
      location.href = entry.builtin ? `game.html#choice=${entry.builtin}` : `game.html#open=${encodeURIComponent(entry.base)}`;
    });
    play.disabled = !!refusal;
    actions.append(play);
    if (entry.builtin) {
      actions.append(button("Edit a copy", async () => {
        const r = await storeAsNew(`${entry.base} copy`, entry.bytes);
        if (!r.ok) return say(r.message);
        location.href = `editor.html#open=${encodeURIComponent(r.base)}`;
      }));
    } else {
      actions.append(button("Edit", () => { location.href = `editor.html#open=${encodeURIComponent(entry.base)}`; }));
    }
    actions.append(button("Download", async () => {
      const bytes = await bytesNow(entry);
      if (bytes) YardStorage.downloadBytes(entry.name, bytes);
    }), button("Share", () => share(shareBox, entry).catch((err) => say(`No link could be made: ${err.message}`))));
    if (!entry.builtin) {
      actions.append(button("Rename", () => renameForm(info, entry)), button("Delete", () => remove(entry)));
    }
    body.append(actions, shareBox);
    li.append(body);
    li.dataset.name = entry.name;
    // Focus comes to the row when its map is brought back.
    li.tabIndex = -1;
    li.setAttribute("aria-label", entry.builtin ? `Map ${entry.builtin}` : shown(entry.base));
    return li;
  }

  // One drawing at a time, the last asked for last; the focus stays on the
  // same control of the same map across it.
  let drawing = Promise.resolve();
  function refresh() {
    drawing = drawing.catch(() => {}).then(async () => {
      const list = await YardStorage.list();
      const items = [];
      for (const entry of list) items.push(await item(entry));
      const had = document.activeElement;
      const row = had && had.closest ? had.closest("#your-maps li") : null;
      const place = row && [row.dataset.name, had === row ? null : had.textContent];
      stored = list;
      $("your-maps").replaceChildren(...items);
      $("your-none").hidden = stored.length > 0;
      if (place) {
        const again = items.find((li) => li.dataset.name === place[0]);
        const control = again && place[1] !== null ? [...again.querySelectorAll("button")].find((b) => b.textContent === place[1]) : again;
        if (control) control.focus();
      }
    });
    return drawing;
  }

  async function showBuiltin() {
    const items = [];
    // The game's map menu's own table (keys.js, made by the build).
    for (const { map: base, choice } of YardKeys.mapMenu) {
      items.push(await item({ name: `${base}.dat`, base, bytes: await builtinBytes(base), builtin: choice }));
    }
    $("builtin-maps").replaceChildren(...items);
  }

  // A map a link brought: shown, offered, stored only when asked.
  async function showShared() {
    const got = await YardShare.read(location.hash);
    if (!got) return;
    const box = $("shared");
    box.hidden = false;
    box.append(el("h2", "A map shared with you"));
    if (got.problem) {
      box.append(el("p", got.problem, "refusal"));
      return;
    }
    const { canvas, refusal } = await draw(got.bytes);
    canvas.setAttribute("aria-label", `The map ${shown(got.name)} at the start of a match`);
    box.append(canvas, el("p", shown(got.name), "map-name"));
    if (refusal) {
      box.append(el("p", `This link's map cannot be played: ${refusal} Nothing was stored.`, "refusal"));
      return;
    }
    const actions = el("div", undefined, "map-actions");
    actions.append(button("Play it", () => {
      location.href = `game.html#${new URLSearchParams(location.hash.slice(1)).toString()}`;
    }), button("Store it and edit it", async () => {
      const r = await storeAsNew(got.name, got.bytes);
      if (!r.ok) return say(r.message);
      location.href = `editor.html#open=${encodeURIComponent(r.base)}`;
    }));
    box.append(actions);
  }

  // Each file read by the programs' own map reader before it is kept
  // (storage.js), refused with the reader's reason.
  async function importFiles(files) {
    for (const file of files) {
      // Given the file, so that no more of it is read than a map can be.
      const r = await YardStorage.importFile(file.name, file);
      say(r.message, r.ok);
    }
    await refresh();
  }

  async function start() {
    $("import").addEventListener("change", (e) => {
      importFiles(Array.from(e.target.files)).finally(() => { e.target.value = ""; });
    });
    YardStorage.onChange(() => { refresh().catch(() => {}); });
    try {
      await showShared();
      await refresh();
      await showBuiltin();
    } catch (err) {
      say(`The maps could not be shown: ${err.message}`);
    }
    document.body.dataset.ready = "yes";
  }

  document.addEventListener("DOMContentLoaded", start);
  return { draw, refresh };
})();
