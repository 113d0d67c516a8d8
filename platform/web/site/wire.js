// The online wire, in one place: what the host's page sends, what the relay
// checks and keeps, what a guest's or a watcher's page draws. The page loads
// this file as a script, the relay (relay.mjs) imports it, and the build
// makes the program's view constants from it (tools/gen_wire_header.mjs), so
// none of them can drift from the others.
//
// Pictures and keys are binary:
//   1 whole screen  [1, columns, rows, flags, cursor row, cursor column, cursor colour, cells...]
//   2 changed cells [2, flags, cursor row, cursor column, cursor colour, runs...]
//                   a run is [first cell (u16 LE), count (1..255), cells...],
//                   each run after the one before it
//   3 beep          [3, pitch in Hz (u16 LE), length in ms (u16 LE)]
//   4 key           [4, code (u16 LE)]   guest to host
//   5 match record  [5, CRC-32 of the record (u32 BE), the record raw-deflated]
//                   host to everyone, once a match has ended: the bytes of
//                   a match's link (replays.js), bounded as that link is
// flags: 1 the cursor shows, 2 insert-mode cursor, 4 the graphics screen
// (always 40 x 25); a cell is two bytes, glyph then colour. A view is a whole
// screen without its kind byte: the six header bytes, then the cells; the
// program draws one from its view buffer.
"use strict";

(function (root) {
  const SCREEN = 1, CHANGES = 2, BEEP = 3, KEY = 4, RECORD = 5;
  const VIEW_HEADER = 6;
  const SCREEN_HEADER = 1 + VIEW_HEADER;
  const CHANGES_HEADER = 1 + 4;  // no size: a change keeps the screen's
  const RUN_HEADER = 3;
  const MAX_RUN = 255;
  const FLAG_CURSOR = 1, FLAG_INSERT = 2, FLAG_GRAPHICS = 4;
  const MAX_COLUMNS = 80, MAX_ROWS = 25;
  const GRAPHICS_COLUMNS = 40, GRAPHICS_ROWS = 25;
  const MAX_KEY = 0x1ff;
  // A match link's data is at most 24 K base64 characters: 18 KB.
  const MAX_RECORD = 1 + 18 * 1024;
  const MIN_RECORD = 1 + 4 + 1;  // the checksum and at least a byte of deflate

  const u16 = (d, at) => d[at] | (d[at + 1] << 8);

  // Why the six header bytes (at `at` in `d`) are no screen the program can
  // draw, or null.
  function badHeader(d, at) {
    const columns = d[at], rows = d[at + 1], flags = d[at + 2], row = d[at + 3], col = d[at + 4];
    if (flags > (FLAG_CURSOR | FLAG_INSERT | FLAG_GRAPHICS)) return "bad flags";
    const sized = flags & FLAG_GRAPHICS ? columns === GRAPHICS_COLUMNS && rows === GRAPHICS_ROWS
      : columns >= 1 && columns <= MAX_COLUMNS && rows >= 1 && rows <= MAX_ROWS;
    if (!sized) return "a picture of a bad size";
    if (row < 1 || row > rows || col < 1 || col > columns) return "a bad cursor";
    return null;
  }

  const screenBytes = (columns, rows) => SCREEN_HEADER + columns * rows * 2;

  // A screen or changes message applied to `view` (null before the first
  // screen): { view } with the view it makes (a new one for a screen, `view`
  // itself changed in place for changes), or { why } it is refused, and then
  // `view` is as it was. Changes larger than the whole screen they change are
  // refused: the host would have sent that screen.
  function readPicture(view, data) {
    if (data[0] === SCREEN) {
      if (data.length < SCREEN_HEADER) return { why: "a short picture" };
      const why = badHeader(data, 1);
      if (why) return { why };
      if (data.length !== screenBytes(data[1], data[2])) return { why: "a picture of the wrong length" };
      return { view: Uint8Array.prototype.slice.call(data, 1) };  // a copy: the message's memory may be reused
    }
    if (data[0] !== CHANGES) return { why: "not a picture" };
    if (!view) return { why: "changes before a whole picture" };
    if (data.length < CHANGES_HEADER) return { why: "short changes" };
    const columns = view[0], rows = view[1], cellCount = columns * rows;
    if (data.length > screenBytes(columns, rows)) return { why: "changes larger than their screen" };
    const flags = data[1], row = data[2], col = data[3];
    if (flags > (FLAG_CURSOR | FLAG_INSERT | FLAG_GRAPHICS)) return { why: "bad flags" };
    if ((flags & FLAG_GRAPHICS) !== (view[2] & FLAG_GRAPHICS)) return { why: "changes to another kind of screen" };
    if (row < 1 || row > rows || col < 1 || col > columns) return { why: "a bad cursor" };
    // Looked at whole first, changed only once all of it is known good.
    for (let at = CHANGES_HEADER, next = 0; at < data.length;) {
      if (at + RUN_HEADER > data.length) return { why: "a cut run" };
      const first = u16(data, at), count = data[at + 2];
      const end = at + RUN_HEADER + count * 2;
      if (count === 0 || first < next || first + count > cellCount || end > data.length) return { why: "a run outside the screen" };
      next = first + count;
      at = end;
    }
    for (let at = CHANGES_HEADER; at < data.length;) {
      const end = at + RUN_HEADER + data[at + 2] * 2;
      view.set(data.subarray(at + RUN_HEADER, end), VIEW_HEADER + u16(data, at) * 2);
      at = end;
    }
    view.set(data.subarray(1, CHANGES_HEADER), 2);
    return { view };
  }

  // { hz, ms } of a beep message, or null.
  function readBeep(data) {
    return data[0] === BEEP && data.length === 5 ? { hz: u16(data, 1), ms: u16(data, 3) } : null;
  }

  // The key code of a key message, or null.
  function readKey(data) {
    if (data[0] !== KEY || data.length !== 3) return null;
    const code = u16(data, 1);
    return code >= 1 && code <= MAX_KEY ? code : null;
  }

  // The packed record of a record message, or null.
  function readRecord(data) {
    if (data[0] !== RECORD || data.length < MIN_RECORD || data.length > MAX_RECORD) return null;
    return Uint8Array.prototype.slice.call(data, 1);
  }

  // The kind of a binary message as its reader takes it, and why not.
  function read(view, data) {
    if (!data.length) return { why: "an empty message" };
    switch (data[0]) {
      case SCREEN:
      case CHANGES: {
        const r = readPicture(view, data);
        return r.why ? r : { kind: data[0], view: r.view };
      }
      case BEEP: {
        const beep = readBeep(data);
        return beep ? { kind: BEEP, beep } : { why: "a bad beep" };
      }
      case KEY: {
        const key = readKey(data);
        return key === null ? { why: "not a key" } : { kind: KEY, key };
      }
      case RECORD: {
        const record = readRecord(data);
        return record ? { kind: RECORD, record } : { why: data.length > MAX_RECORD ? "a record too large" : "a short record" };
      }
      default:
        return { why: "an unknown kind" };
    }
  }

  // --- writing ---------------------------------------------------------

  // A view's whole-screen message.
  function screenMessage(view) {
    const out = new Uint8Array(1 + view.length);
    out[0] = SCREEN;
    out.set(view, 1);
    return out;
  }

  // A view made of its parts: header is [flags, cursor row, cursor column,
  // cursor colour], cells glyph and colour each.
  function makeView(columns, rows, header, cells) {
    const view = new Uint8Array(VIEW_HEADER + cells.length);
    view.set([columns, rows, ...header]);
    view.set(cells, VIEW_HEADER);
    return view;
  }

  // The message that turns view `before` into `now`: changes, or the whole
  // screen when that is smaller or the size or kind of screen changed; null
  // when nothing did, unless `always` (then changes with no runs, for an end
  // that answers every picture). A run swallows a gap of one unchanged cell,
  // which is cheaper than a new run's header.
  function pictureMessage(before, now, always = false) {
    if (!before || before[0] !== now[0] || before[1] !== now[1] || (before[2] & FLAG_GRAPHICS) !== (now[2] & FLAG_GRAPHICS)) return screenMessage(now);
    const n = (now.length - VIEW_HEADER) / 2;
    const at = (i) => VIEW_HEADER + i * 2;
    const same = (i) => before[at(i)] === now[at(i)] && before[at(i) + 1] === now[at(i) + 1];
    const out = [CHANGES, now[2], now[3], now[4], now[5]];
    for (let i = 0; i < n;) {
      if (same(i)) {
        i++;
        continue;
      }
      let end = i + 1;
      while (end < n && end - i < MAX_RUN && (!same(end) || (end + 1 < n && !same(end + 1) && end + 1 - i < MAX_RUN))) end++;
      out.push(i & 0xff, i >> 8, end - i);
      for (let k = at(i); k < at(end); k++) out.push(now[k]);
      i = end;
    }
    if (!always && out.length === CHANGES_HEADER && [2, 3, 4, 5].every((k) => before[k] === now[k])) return null;
    return out.length < now.length + 1 ? Uint8Array.from(out) : screenMessage(now);
  }

  const beepMessage = (hz, ms) => Uint8Array.of(BEEP, hz & 0xff, hz >> 8, ms & 0xff, ms >> 8);
  const keyMessage = (code) => Uint8Array.of(KEY, code & 0xff, code >> 8);
  function recordMessage(packed) {
    const out = new Uint8Array(1 + packed.length);
    out[0] = RECORD;
    out.set(packed, 1);
    return out;
  }

  root.YardWire = Object.freeze({
    SCREEN, CHANGES, BEEP, KEY, RECORD, MAX_RECORD, VIEW_HEADER, SCREEN_HEADER, CHANGES_HEADER, RUN_HEADER,
    FLAG_CURSOR, FLAG_INSERT, FLAG_GRAPHICS, MAX_COLUMNS, MAX_ROWS, GRAPHICS_COLUMNS, GRAPHICS_ROWS, MAX_KEY,
    screenBytes, read, readPicture, readBeep, readKey, screenMessage, makeView, pictureMessage, beepMessage, keyMessage,
    readRecord, recordMessage,
  });
})(globalThis);
