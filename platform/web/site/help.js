// The keys beside the picture, from the tables the programs read their keys
// with (keys.js, made by the build), and a note for a device without a
// keyboard.
"use strict";

const YardHelp = (() => {
  const el = (tag, text, cls) => {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  };
  const keyList = (keys) => {
    const span = el("span");
    keys.forEach((k, i) => {
      if (i) span.append(" ");
      span.append(el("kbd", k));
    });
    return span;
  };
  const row = (cells, head = false) => {
    const tr = el("tr");
    for (const c of cells) {
      const td = el(head ? "th" : "td");
      td.append(c);
      tr.append(td);
    }
    return tr;
  };

  function gameHelp(box) {
    const g = YardKeys.game;
    box.append(el("h2", "Two players, one keyboard"));
    box.append(el("p", "Each player moves a smiley and shoots at the other. A bullet takes a heart; " +
      "five hearts each, and the match ends when one player has none left."));
    const table = el("table", undefined, "keys");
    table.append(row([el("span", "Action", "visually-hidden"), `${g.players[0].name} \u263a`, `${g.players[1].name} \u263b`], true));
    g.directions.forEach((d, i) => table.append(row([`Move ${d}`, keyList([g.players[0].move[i]]), keyList([g.players[1].move[i]])])));
    g.directions.forEach((d, i) => table.append(row([`Fire ${d}`, keyList([g.players[0].fire[i]]), keyList([g.players[1].fire[i]])])));
    box.append(table);
    const end = el("p");
    end.append(keyList([g.end]), " ends the game at once.");
    box.append(end);
    box.append(el("p", "Menus: 1 plays, 2 shows the instructions, 3 ends the game. Then type a map's number and " +
      "Enter: 1 to 4 are the game's maps, 5 asks for the name of one of yours."));
    box.append(el("p", "Keep Caps Lock off: only lower-case letters act."));
  }

  function editorHelp(box) {
    box.append(el("h2", "Keys"));
    const table = el("table", undefined, "keys");
    for (const r of YardKeys.editor) table.append(row([keyList(r.keys), r.what]));
    box.append(table);
    box.append(el("h2", "Mouse"));
    const ul = el("ul");
    for (const t of ["Click a cell: the cursor goes there (and paints it in paint mode).",
      "Drag: paints every cell passed, in paint mode.",
      "Right click a cell: its glyph and colour become the current ones.",
      "Click the \u201cColor\u201d line: a chart of all glyphs and colours to choose from."]) ul.append(el("li", t));
    box.append(ul);
    box.append(el("p", "Maps are saved in this browser; the game plays them with choice 5 and the name. " +
      "A map needs one glyph 1 (Player 1) and one glyph 2 (Player 2)."));
  }

  // Touch only, no mouse or keyboard to be seen. The game has its touch
  // controls (pads.js); the editor's keys have no stand-in.
  function noKeyboard() {
    return matchMedia("(hover: none) and (pointer: coarse)").matches && !matchMedia("(any-pointer: fine)").matches;
  }

  // The program takes every key, Tab too: the one way out to the page.
  function wayOut(box) {
    const p = el("p");
    p.id = "way-out-help";
    p.append(keyList(["Alt+Down"]), " takes the keyboard from the picture to the page's own controls; " +
      "Tab back to the picture, or click it, to play on.");
    box.append(p);
  }

  function show(program) {
    const box = document.getElementById("help");
    if (!box) return;
    box.textContent = "";
    if (program === "yardedit" && noKeyboard()) {
      const note = el("p", "The editor needs a keyboard: its keys choose glyphs and colours, save and load. " +
        "Connect a keyboard to this device, or open the page on a computer. (The game has touch controls.)", "note");
      note.id = "no-keyboard";
      box.append(note);
    }
    (program === "yardgame" ? gameHelp : editorHelp)(box);
    wayOut(box);
  }

  show(document.body.dataset.program);
  return { show, noKeyboard };
})();
