// The screen's text for assistive technology. The picture is a canvas, but
// what it shows is 40 (or 80) columns of characters: each picture's rows are
// kept as text beside it, and what a menu, a prompt or a message says is
// announced once it has settled. A match changes the map 40 times a second
// and none of its words: the announcements follow the rows that hold words,
// and the map's rows are brought up to date at most once a second.
//
//   YardScreenText.show(cells, columns, rows): each picture's cells, a glyph
//   code and a colour byte per cell, row by row.
"use strict";

const YardScreenText = (() => {
  // The glyphs of the programs' font, by code, as Unicode.
  const GLYPHS =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" +
    " !\"#$%&'()*+,-./0123456789:;<=>?" +
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_" +
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂" +
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ" +
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";
  // Quiet this long before what changed is said: a menu printed line by line,
  // or a name typed at a prompt, is said once, whole.
  const SETTLE_MS = 250;
  // The rows without words (the map of a match) are written out this often.
  const SLOW_MS = 1000;

  let shown = [];        // the rows as the mirror holds them
  let latest = [];       // the rows of the last picture
  let said = [];         // the rows with words when last announced
  let settleTimer = 0, slowTimer = 0;

  const $ = (id) => document.getElementById(id);
  const hasWords = (line) => /[A-Za-z]{2}|[A-Za-z0-9][?)\]:]/.test(line);
  const wordRows = (rows) => rows.filter(hasWords);

  function rowsOf(cells, columns, rows) {
    const out = [];
    for (let r = 0; r < rows; r++) {
      let line = "";
      for (let c = 0; c < columns; c++) line += GLYPHS[cells[(r * columns + c) * 2]];
      out.push(line.trimEnd());
    }
    return out;
  }

  function mirror() {
    const box = $("screen-text");
    if (!box) return;
    while (box.children.length > latest.length) box.lastChild.remove();
    while (box.children.length < latest.length) box.append(document.createElement("div"));
    latest.forEach((line, i) => {
      if (shown[i] !== line) box.children[i].textContent = line;
    });
    shown = latest.slice();
  }

  function announce() {
    settleTimer = 0;
    const now = wordRows(latest);
    // What is new since the last announcement; a screen cleared and written
    // anew (a menu, the error screen) is said whole.
    const kept = now.filter((line) => said.includes(line));
    const fresh = kept.length * 2 < now.length ? now : now.filter((line) => !said.includes(line));
    said = now;
    const box = $("screen-said");
    if (box && fresh.length) box.textContent = fresh.join("\n");
  }

  function show(cells, columns, rows) {
    const next = rowsOf(cells, columns, rows);
    const words = wordRows(next), before = wordRows(latest);
    const wordsChanged = words.length !== before.length || words.some((line, i) => line !== before[i]);
    latest = next;
    if (wordsChanged) {
      mirror();
      if (settleTimer) clearTimeout(settleTimer);
      settleTimer = setTimeout(announce, SETTLE_MS);
    } else if (!slowTimer && latest.some((line, i) => line !== shown[i])) {
      slowTimer = setTimeout(() => { slowTimer = 0; mirror(); }, SLOW_MS);
    }
  }

  return { show };
})();
