// A map carried by a link: its bytes compressed (deflate) after the link's
// "#", so no server stores anything. The part after "#" is
//
//   name=NAME&map=DATA
//
// NAME the map's base name, percent-encoded; DATA base64url of a 4-byte
// CRC-32 of the map file (big-endian) followed by the file compressed with
// raw deflate. What a link brings is checked before anything uses it: the
// size before and after inflating, the checksum, and then the programs' own
// map reader (through the map pictures, maps.js).
"use strict";

const YardShare = (() => {
  const MAX_LINK_DATA = 24 * 1024;  // characters of DATA: far above any map's
  const MAX_MAP_BYTES = 64 * 1024;  // a map file is 1.6 to 4 KB
  const MAX_NAME = 120;             // characters of a shared map's name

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
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error("it holds characters a link's map never has");
    let s;
    try {
      s = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
    } catch (_) {
      throw new Error("it holds characters a link's map never has");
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
        if (size > MAX_MAP_BYTES) {
          reader.cancel().catch(() => {});
          throw new Error("it unpacks to more than any map holds");
        }
        parts.push(value);
      }
    } catch (err) {
      if (err.message && err.message.startsWith("it ")) throw err;
      throw new Error("its map does not unpack (the link was cut short or changed)");
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  // The link's part after "#" for a map.
  async function fragment(name, bytes) {
    const packed = await deflate(bytes);
    const data = new Uint8Array(packed.length + 4);
    new DataView(data.buffer).setUint32(0, crc32(bytes));
    data.set(packed, 4);
    return `name=${encodeURIComponent(name)}&map=${toBase64url(data)}`;
  }

  // The link that opens the map list with the shared map.
  async function link(name, bytes) {
    return new URL(`maps.html#${await fragment(name, bytes)}`, location.href).href;
  }

  // What a link carries: null when its part after "#" holds no map, else
  // { name, bytes } or { problem } saying why the link is damaged.
  async function read(hash) {
    const params = new URLSearchParams(hash.replace(/^#/, ""));
    if (!params.has("map")) return null;
    const data = params.get("map");
    let name = params.get("name") || "";
    // Only what a name can be: no folder, no control characters.
    name = [...name].filter((c) => c >= " " && c !== "/" && c !== "\u007f").join("").trim().slice(0, MAX_NAME);
    if (!name || name === "." || name === "..") name = "shared map";
    try {
      if (data.length > MAX_LINK_DATA) throw new Error("it is longer than any map's link");
      const raw = fromBase64url(data);
      if (raw.length < 5) throw new Error("it holds no map");
      const want = new DataView(raw.buffer).getUint32(0);
      const bytes = await inflate(raw.subarray(4));
      if (crc32(bytes) !== want) throw new Error("its map is not the one it was made with (the link was changed)");
      return { name, bytes };
    } catch (err) {
      return { name, problem: `This link is damaged: ${err.message}. Nothing was stored.` };
    }
  }

  // A name as it may be shown: characters that turn the text's direction
  // or take no room (a right-to-left override, a zero-width space) would let
  // a name pass for another, so each is shown as its code.
  function visibleName(name) {
    return String(name).replace(/[\p{Bidi_Control}\p{Default_Ignorable_Code_Point}]/gu,
      (c) => `[U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}]`);
  }

  return { link, fragment, read, crc32, visibleName };
})();
