// Bytes as a link carries them after its "#" (a shared map, share.js; a
// match, replays.js): base64url of a 4-byte CRC-32 of the bytes (big-endian)
// followed by the bytes compressed with raw deflate. What a link brings is
// checked before anything uses it: the length of its text, the size before
// and after inflating, and the checksum.
//
// API (YardLinkData):
//   crc32(bytes)                 the CRC-32 of a Uint8Array
//   toBase64url(bytes)           text without padding
//   fromBase64url(text, bad)     the bytes; throws Error(bad) for text that is
//                                no base64url
//   pack(bytes)                  a promise: the checksum, then the bytes deflated
//   unpack(data, words)          a promise: the bytes packed in `data`; throws
//                                why they are none, in `words` (below)
//   read(text, words)            a promise: unpack of a link's base64url text
// `words` say what a link carries and why it is refused:
//   { maxText, maxBytes, tooLong, characters, short, tooLarge, damaged, changed }
// (maxText characters of text, maxBytes bytes unpacked; the others are the
// reasons, each starting "it" or "its").
"use strict";

const YardLinkData = (() => {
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
  function fromBase64url(text, bad) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error(bad);
    let s;
    try {
      s = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
    } catch (_) {
      throw new Error(bad);
    }
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  // Stops at the limit instead of inflating whatever a link claims.
  async function inflate(bytes, words) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    const parts = [];
    let size = 0;
    const over = new Error(words.tooLarge);
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > words.maxBytes) {
          reader.cancel().catch(() => {});
          throw over;
        }
        parts.push(value);
      }
    } catch (err) {
      if (err === over) throw err;
      throw new Error(words.damaged);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  async function pack(bytes) {
    const packed = await deflate(bytes);
    const data = new Uint8Array(packed.length + 4);
    new DataView(data.buffer).setUint32(0, crc32(bytes));
    data.set(packed, 4);
    return data;
  }

  async function unpack(data, words) {
    if (data.length < 5) throw new Error(words.short);
    const bytes = await inflate(data.subarray(4), words);
    if (crc32(bytes) !== new DataView(data.buffer, data.byteOffset).getUint32(0)) throw new Error(words.changed);
    return bytes;
  }

  async function read(text, words) {
    if (text.length > words.maxText) throw new Error(words.tooLong);
    return unpack(fromBase64url(text, words.characters), words);
  }

  return Object.freeze({ crc32, toBase64url, fromBase64url, pack, unpack, read });
})();
