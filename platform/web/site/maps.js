// The map list: the player's stored maps (storage.js) and the game's own,
// each with the game's picture of it (the map pictures module), to play,
// edit, download, share by link, rename or delete; and a map brought by a
// shared link (share.js), to play or to store and edit.
"use strict";

const YardMaps = (() => {
  const $ = (id) => document.getElementById(id);
  const BUILTIN = [["map", 1], ["map2", 2], ["map3", 3], ["map4", 4]];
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
    box.textContent = text;
    box.classList.toggle("good", good);
    if (action) box.append(" ", button(action.label, action.run));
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

  function downloadBytes(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const a = el("a");
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A name no stored map has: `base`, else "base 2", "base 3", ...
  function freeName(base) {
    const taken = new Set(stored.map((m) => m.base));
    if (!taken.has(base)) return base;
    for (let n = 2; ; n++) if (!taken.has(`${base} ${n}`)) return `${base} ${n}`;
  }

  async function share(box, base, bytes) {
    const link = await YardShare.link(base, bytes);
    box.textContent = "";
    const field = el("input", undefined, "share-link");
    field.readOnly = true;
    field.value = link;
    field.setAttribute("aria-label", `A link that carries ${base}`);
    box.append(field, button("Copy", async () => {
      field.select();
      try {
        await navigator.clipboard.writeText(link);
        say(`The link to ${base} is copied: whoever opens it can play the map or keep it.`, true);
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
    field.setAttribute("aria-label", `New name for ${entry.name}`);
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

  async function remove(entry) {
    const r = await YardStorage.remove(entry.name);
    if (!r.ok) return say(r.message);
    say(`Deleted ${entry.name}.`, true, {
      label: "Undo",
      run: async () => {
        const back = await YardStorage.importFile(entry.name, entry.bytes);
        say(back.ok ? `${entry.name} is back.` : back.message, back.ok);
        await refresh();
      },
    });
    await refresh();
  }

  // One map of the list: its picture, its name, what can be done with it.
  async function item(entry) {
    const li = el("li", undefined, "map-item");
    const { canvas, refusal } = await draw(entry.bytes);
    li.append(canvas);
    const body = el("div", undefined, "map-body");
    const info = el("div", undefined, "map-name");
    info.append(el("strong", entry.builtin ? `Map ${entry.builtin}` : entry.base));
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
        const base = freeName(`${entry.base} copy`);
        const r = await YardStorage.importFile(`${base}.dat`, entry.bytes);
        if (!r.ok) return say(r.message);
        location.href = `editor.html#open=${encodeURIComponent(base)}`;
      }));
    } else {
      actions.append(button("Edit", () => { location.href = `editor.html#open=${encodeURIComponent(entry.base)}`; }));
    }
    actions.append(button("Download", () => downloadBytes(entry.name, entry.bytes)),
      button("Share", () => share(shareBox, entry.base, entry.bytes).catch((err) => say(`No link could be made: ${err.message}`))));
    if (!entry.builtin) {
      actions.append(button("Rename", () => renameForm(info, entry)), button("Delete", () => remove(entry)));
    }
    body.append(actions, shareBox);
    li.append(body);
    li.dataset.name = entry.name;
    return li;
  }

  async function refresh() {
    stored = await YardStorage.list();
    const items = [];
    for (const entry of stored) items.push(await item(entry));
    $("your-maps").replaceChildren(...items);
    $("your-none").hidden = stored.length > 0;
  }

  async function showBuiltin() {
    const items = [];
    for (const [base, n] of BUILTIN) items.push(await item({ name: `${base}.dat`, base, bytes: await builtinBytes(base), builtin: n }));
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
    canvas.setAttribute("aria-label", `The map ${got.name} at the start of a match`);
    box.append(canvas, el("p", got.name, "map-name"));
    if (refusal) {
      box.append(el("p", `This link's map cannot be played: ${refusal} Nothing was stored.`, "refusal"));
      return;
    }
    const actions = el("div", undefined, "map-actions");
    actions.append(button("Play it", () => {
      location.href = `game.html#${new URLSearchParams(location.hash.slice(1)).toString()}`;
    }), button("Store it and edit it", async () => {
      await refresh();
      const base = freeName(got.name);
      const r = await YardStorage.importFile(`${base}.dat`, got.bytes);
      if (!r.ok) return say(r.message);
      location.href = `editor.html#open=${encodeURIComponent(base)}`;
    }));
    box.append(actions);
  }

  // Each file read by the programs' own map reader before it is kept
  // (storage.js), refused with the reader's reason.
  async function importFiles(files) {
    for (const file of files) {
      const r = await YardStorage.importFile(file.name, new Uint8Array(await file.arrayBuffer()));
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
