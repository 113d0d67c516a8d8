// Recorded matches in the browser: the game hands each match's record to the
// page when it ends (a replay file, as yardreplay reads it); the last ones
// are kept in the browser's storage, and a match travels as a link whose
// part after "#" holds the whole record:
//
//   match=DATA
//
// DATA the record as link_data.js packs it (as a shared map is), checked
// there and then by the replay program's own reader.
"use strict";
const YardReplays = (() => {
  const KEPT = 20;                        // matches kept in this browser
  const STORE = "boltyard-matches";
  const MAX_LINK_DATA = 24 * 1024;        // characters of DATA
  const MAX_RECORD_BYTES = 2 * 1024 * 1024;
  // How far a match's link is read, and why a damaged one is refused.
  const WORDS = {
    maxText: MAX_LINK_DATA, maxBytes: MAX_RECORD_BYTES,
    tooLong: "it is longer than any match's link",
    characters: "it holds characters a match's link never has",
    short: "it was cut short",
    tooLarge: "it unpacks to more than any match holds",
    damaged: "its match does not unpack (the link was cut short or changed)",
    changed: "its checksum does not match (the link was changed)",
  };
  const { toBase64url } = YardLinkData;
  const fromBase64url = (text) => YardLinkData.fromBase64url(text, WORDS.characters);

  // The map's name and the map file's bytes a record holds, for lists (the
  // replay program reads the rest): after the mark and version, the name,
  // two floats and two dash bytes, then the map.
  function parts(bytes) {
    let at = 5;
    const varint = () => {
      let v = 0, shift = 0;
      while (at < bytes.length && shift < 28) {
        const b = bytes[at++];
        v |= (b & 0x7f) << shift;
        shift += 7;
        if (!(b & 0x80)) break;
      }
      return v;
    };
    const nameLength = varint();
    let name = "";
    for (const b of bytes.subarray(at, Math.min(bytes.length, at + nameLength))) name += String.fromCharCode(b);
    at += nameLength + 10;
    const mapLength = varint();
    return { name, map: bytes.slice(at, Math.min(bytes.length, at + mapLength)) };
  }
  const mapName = (bytes) => parts(bytes).name;

  function load() {
    try {
      const list = JSON.parse(localStorage.getItem(STORE) || "[]");
      return Array.isArray(list) ? list.filter((m) => m && typeof m.data === "string" && typeof m.at === "number") : [];
    } catch (_) {
      return [];
    }
  }

  // The matches kept, oldest first: { at (ms since 1970), name, bytes }.
  function list() {
    const out = [];
    for (const m of load()) {
      try {
        const bytes = fromBase64url(m.data);
        out.push({ at: m.at, name: mapName(bytes), bytes });
      } catch (_) {
        // A damaged entry is passed over.
      }
    }
    return out;
  }

  const listeners = [];
  // Keeps a record, the oldest going past the limit; true when it was kept.
  function keep(bytes) {
    const entries = load();
    entries.push({ at: Date.now(), data: toBase64url(bytes) });
    while (entries.length > KEPT) entries.shift();
    // A full storage drops the oldest until the new one fits.
    while (entries.length) {
      try {
        localStorage.setItem(STORE, JSON.stringify(entries));
        break;
      } catch (_) {
        if (entries.length === 1) return false;
        entries.shift();
      }
    }
    for (const fn of listeners) fn(bytes);
    return true;
  }

  // A record as a link carries it (and an online match's host sends it).
  const pack = (bytes) => YardLinkData.pack(bytes);
  // The record packed in `data`; throws why it is none.
  const unpack = (data) => YardLinkData.unpack(data, WORDS);
  // The part after "#" of a link holding the record.
  async function fragment(bytes) {
    return `match=${toBase64url(await pack(bytes))}`;
  }
  async function link(bytes) {
    return new URL(`replay.html#${await fragment(bytes)}`, location.href).href;
  }
  // What a link carries: null when it holds no match, else { bytes } or
  // { problem } saying why it cannot be played.
  async function read(hash) {
    const params = new URLSearchParams(hash.replace(/^#/, ""));
    if (!params.has("match")) return null;
    const text = params.get("match");
    try {
      return { bytes: await YardLinkData.read(text, WORDS) };
    } catch (err) {
      return { problem: `This link's match cannot be played: ${err.message}.` };
    }
  }

  return { KEPT, keep, list, link, fragment, read, pack, unpack, parts, onKeep: (fn) => listeners.push(fn),
    crc32: YardLinkData.crc32 };
})();

// On the game's page: "Watch again" and "Share this match" beside the
// picture once a match has ended; no key of the game changes.
document.addEventListener("DOMContentLoaded", () => {
  if (document.body.dataset.program !== "yardgame") return;
  const controls = document.querySelector(".controls");
  if (!controls) return;
  const box = document.createElement("span");
  box.className = "control replay-controls";
  box.hidden = true;
  const watch = document.createElement("button");
  watch.type = "button";
  watch.id = "watch-again";
  watch.textContent = "Watch again";
  const share = document.createElement("button");
  share.type = "button";
  share.id = "share-match";
  share.textContent = "Share this match";
  const shown = document.createElement("input");
  shown.id = "match-link";
  shown.readOnly = true;
  shown.hidden = true;
  shown.setAttribute("aria-label", "Link to this match");
  box.append(watch, share, shown);
  controls.insertBefore(box, controls.firstChild.nextSibling);
  let last = null;
  YardReplays.onKeep((bytes) => {
    last = bytes;
    box.hidden = false;
    shown.hidden = true;
  });
  // The newest kept match: the one that just ended.
  watch.addEventListener("click", () => { window.open("replay.html", "_blank", "noopener"); });
  share.addEventListener("click", async () => {
    if (!last) return;
    shown.value = await YardReplays.link(last);
    shown.hidden = false;
    shown.select();
    if (navigator.clipboard) navigator.clipboard.writeText(shown.value).catch(() => {});
  });
});

// On the map list: the kept matches, newest first, each with its map's
// picture and a link to watch it.
document.addEventListener("DOMContentLoaded", async () => {
  if (!document.body.classList.contains("maps-page") || typeof YardMaps === "undefined") return;
  const kept = YardReplays.list().reverse();
  if (!kept.length) return;
  const main = document.querySelector("main");
  const heading = document.createElement("h2");
  heading.textContent = "Kept matches";
  const listing = document.createElement("ul");
  listing.id = "kept-matches";
  listing.className = "map-list";
  main.append(heading, listing);
  for (const m of kept) {
    const li = document.createElement("li");
    li.className = "map-item";
    const { canvas } = await YardMaps.draw(YardReplays.parts(m.bytes).map);
    const body = document.createElement("div");
    body.className = "map-body";
    const name = document.createElement("div");
    name.className = "map-name";
    name.textContent = `${m.name} (${new Date(m.at).toLocaleString()})`;
    const watch = document.createElement("a");
    watch.href = `replay.html#kept=${m.at}`;
    watch.textContent = "Watch";
    body.append(name, watch);
    li.append(canvas, body);
    listing.append(li);
  }
});
