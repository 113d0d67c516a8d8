// Recorded matches in the browser: the game hands each match's record to the
// page when it ends (a replay file, as yardreplay reads it); the last ones
// are kept in the browser's storage, and a match travels as a link whose
// part after "#" holds the whole record:
//
//   match=DATA
//
// DATA base64url of a 4-byte CRC-32 of the record (big-endian) followed by
// the record compressed with raw deflate, checked as shared maps are: the
// size before and after inflating and the checksum, then the replay
// program's own reader.
"use strict";
const YardReplays = (() => {
  const KEPT = 20;                        // matches kept in this browser
  const STORE = "boltyard-matches";
  const MAX_LINK_DATA = 24 * 1024;        // characters of DATA
  const MAX_RECORD_BYTES = 2 * 1024 * 1024;
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }
  function toBase64url(bytes) {
    let s = "";
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }
  function fromBase64url(text) {
    const bad = new Error("it holds characters a match's link never has");
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw bad;
    let s;
    try {
      s = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
    } catch (_) {
      throw bad;
    }
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  }
  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  // Stops at the limit instead of inflating whatever a link claims.
  async function inflate(bytes) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    const parts = [];
    let size = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > MAX_RECORD_BYTES) {
          reader.cancel().catch(() => {});
          throw new Error("it unpacks to more than any match holds");
        }
        parts.push(value);
      }
    } catch (err) {
      if (err.message && err.message.startsWith("it ")) throw err;
      throw new Error("its match does not unpack (the link was cut short or changed)");
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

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

  // A record as a link carries it (and an online match's host sends it):
  // the checksum, then the record deflated.
  async function pack(bytes) {
    const packed = await deflate(bytes);
    const data = new Uint8Array(packed.length + 4);
    new DataView(data.buffer).setUint32(0, crc32(bytes));
    data.set(packed, 4);
    return data;
  }
  // The record packed in `data`; throws why it is none.
  async function unpack(data) {
    if (data.length < 5) throw new Error("it was cut short");
    const bytes = await inflate(data.subarray(4));
    if (crc32(bytes) !== new DataView(data.buffer, data.byteOffset).getUint32(0)) {
      throw new Error("its checksum does not match (the link was changed)");
    }
    return bytes;
  }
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
      if (text.length > MAX_LINK_DATA) throw new Error("it is longer than any match's link");
      return { bytes: await unpack(fromBase64url(text)) };
    } catch (err) {
      return { problem: `This link's match cannot be played: ${err.message}.` };
    }
  }

  return { KEPT, keep, list, link, fragment, read, pack, unpack, parts, onKeep: (fn) => listeners.push(fn), crc32 };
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
