// How much room the browser gives the site's storage, as storage.js tells a
// player when a write was refused for want of it.
//
// API (YardStorageRoom):
//   isFull(err)      whether the browser refused a write for want of room
//   describe(err)    a browser's error as a reason a person can read
//   fullText()       a promise: why a write was refused, with the figures;
//                    noted for every page of the site
//   freedText()      a promise: after a delete, once storage was found full,
//                    whether the room came back (" That made room: ..."), or ""
//   stored()         a write went through: the room is there again
"use strict";

const YardStorageRoom = (() => {
  // Where a page notes, for every page of the site, how much the site used
  // when the browser last refused a write for want of room.
  const FULL_KEY = "yard-storage-full";
  const FULL = "the browser's storage for this site is full";
  const note = (fn) => { try { return fn(globalThis.localStorage); } catch (_) { return null; } };

  async function room() {
    try {
      const { usage, quota } = await navigator.storage.estimate();
      return typeof usage === "number" && typeof quota === "number" ? { usage, quota } : null;
    } catch (_) {
      return null;  // a browser that does not tell
    }
  }

  const size = (n) => (n < 1 << 20 ? `${Math.ceil(n / 1024)} KB` : n < 1 << 30 ? `${(n / (1 << 20)).toFixed(1)} MB`
    : `${(n / (1 << 30)).toFixed(1)} GB`);
  const roomText = (r) => `the site takes ${size(r.usage)} of the ${size(r.quota)} this browser gives it`;

  async function fullText() {
    const r = await room();
    note((ls) => ls.setItem(FULL_KEY, String(r ? r.usage : 0)));
    return r ? `${FULL} (${roomText(r)})` : FULL;
  }

  // A browser gives back the room of deleted data when it tidies its files,
  // which may come later.
  async function freedText() {
    const was = note((ls) => ls.getItem(FULL_KEY));
    if (was === null || was === undefined) return "";
    const r = await room();
    if (!r) return "";
    if (r.usage < Number(was)) {
      note((ls) => ls.removeItem(FULL_KEY));
      return ` That made room: ${roomText(r)}.`;
    }
    return ` The browser has not given back its room yet (${roomText(r)}): it does so when it tidies its storage, ` +
      "and until then a save may still find it full.";
  }

  const isFull = (err) => !!err && (err.name === "QuotaExceededError" ||
    (err.inner && err.inner.name === "QuotaExceededError"));

  const describe = (err) => (isFull(err) ? FULL : String((err && err.message) || err));

  const stored = () => { note((ls) => ls.removeItem(FULL_KEY)); };

  return Object.freeze({ isFull, describe, fullText, freedText, stored });
})();
