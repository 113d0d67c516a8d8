// The game page's gamepads and touch controls. The page only reads them:
// each gamepad's buttons and stick, and which on-screen buttons fingers
// hold, go to the program in its worker (yard_web_pad), which decides the
// keys exactly as the window does. The menus' on-screen buttons type their keys.
"use strict";

const YardPads = (() => {
  const C = YardContract;
  // Standard gamepad buttons the on-screen crosses stand for.
  const DPAD = { up: 12, down: 13, left: 14, right: 15 };
  const FACE = { up: 3, down: 0, right: 1, left: 2 };
  // [key, code, what it shows, its name]
  const MENU_KEYS = [["1", "Digit1"], ["2", "Digit2"], ["3", "Digit3"], ["4", "Digit4"], ["5", "Digit5"],
    ["Enter", "Enter"], ["y", "KeyY"], ["n", "KeyN"], ["Backspace", "Backspace", "\u232B", "Erase"]];

  // Figures the tests and the benchmarks read.
  const stats = {
    frames: 0,        // animation frames the pads were read in
    keyTimes: [],     // performance.now() whenever pads gave the program keys
  };

  let polling = false;
  let gamepadsSeen = false;    // a gamepadconnected event came
  const known = new Map();     // gamepad index -> the state the program was last told
  const touchBits = [0, 0];    // per player

  const page = () => YardPage.hooks;

  // The program (in its worker) decides the keys and repeats held ones on
  // its own clock; it says when pads gave it keys.
  function hand(device, player, connected, buttons, x, y, lt = 0, rt = 0, standard = true) {
    if (!page().running) return;
    page().pad(device, player, connected, buttons >>> 0, x, y, lt, rt, standard);
  }
  YardPage.hooks.onPadKeys(() => {
    stats.keyTimes.push(performance.now());
    if (stats.keyTimes.length > 4000) stats.keyTimes.splice(0, 2000);
  });

  function gamepadBits(pad) {
    let bits = 0;
    for (let i = 0; i < C.kPadButtons && i < pad.buttons.length; i++) {
      const b = pad.buttons[i];
      if (b && b.pressed) bits |= 1 << i;
    }
    return bits;
  }

  function frame() {
    polling = false;
    if (!page().running) return;
    stats.frames++;
    const seen = new Set();
    // Asking for the gamepads starts the browser's own reading of them:
    // not before one has shown up.
    const pads = gamepadsSeen && navigator.getGamepads ? navigator.getGamepads() : [];
    for (const pad of pads) {
      if (!pad || !pad.connected) continue;
      seen.add(pad.index);
      const bits = gamepadBits(pad), x = pad.axes[0] || 0, y = pad.axes[1] || 0;
      // How far the triggers are pulled: the program decides when that is
      // pressed, as the window does.
      const lt = (pad.buttons[6] && pad.buttons[6].value) || 0, rt = (pad.buttons[7] && pad.buttons[7].value) || 0;
      const last = known.get(pad.index);
      if (last && last.bits === bits && last.x === x && last.y === y && last.lt === lt && last.rt === rt) continue;
      known.set(pad.index, { bits, x, y, lt, rt });
      hand(pad.index, -1, true, bits, x, y, lt, rt, pad.mapping === "standard");
    }
    for (const index of [...known.keys()]) {
      if (seen.has(index)) continue;
      known.delete(index);
      hand(index, -1, false, 0, 0, 0);
    }
    if (known.size) poll();
  }

  // Gamepads are read once an animation frame, and only while one is there:
  // with none, the page does no work for them.
  function poll() {
    if (!polling) {
      polling = true;
      requestAnimationFrame(frame);
    }
  }

  // --- touch --------------------------------------------------------------

  const fingers = new Map();   // pointerId -> the on-screen button under it

  function buttonAt(x, y) {
    const el = document.elementFromPoint(x, y);
    return el && el.closest ? el.closest(".touch-set [data-bit]") : null;
  }

  let shownHeld = new Set();  // the buttons drawn as held

  function touchChanged() {
    const bits = [0, 0];
    const held = new Set();
    for (const button of fingers.values()) {
      if (!button) continue;
      bits[+button.dataset.player] |= 1 << +button.dataset.bit;
      held.add(button);
    }
    for (const el of shownHeld) if (!held.has(el)) el.classList.remove("held");
    for (const el of held) if (!shownHeld.has(el)) el.classList.add("held");
    shownHeld = held;
    for (let p = 0; p < 2; p++) {
      if (bits[p] === touchBits[p]) continue;
      touchBits[p] = bits[p];
      hand(C.kPadTouchDevice + p, p, true, bits[p], 0, 0);
    }
  }

  function onFinger(e) {
    if (e.type === "pointerdown") {
      e.preventDefault();
      // A finger slides from one button of a cross to the next.
      if (e.target.hasPointerCapture && e.target.hasPointerCapture(e.pointerId)) e.target.releasePointerCapture(e.pointerId);
    }
    if (e.type === "pointerdown") {
      const button = e.target.closest("[data-bit]");
      if (button) pressedAt.set(button, performance.now());
      fingers.set(e.pointerId, button);
    } else if (e.type === "pointermove" && fingers.has(e.pointerId)) {
      const now = buttonAt(e.clientX, e.clientY);
      if (now === fingers.get(e.pointerId)) return;
      fingers.set(e.pointerId, now);
    } else if (e.type === "pointerup" || e.type === "pointercancel") {
      if (!fingers.delete(e.pointerId)) return;
    } else {
      return;
    }
    touchChanged();
  }

  // A press from the keyboard or a screen reader (a click with no finger
  // down on the button first): held as a finger's would be, for a moment.
  let pulses = 0;
  const pressedAt = new WeakMap();  // button -> when a finger last came down on it
  function pulse(button) {
    if (performance.now() - (pressedAt.get(button) || -Infinity) < 1000) return;
    const id = `pulse ${++pulses}`;
    fingers.set(id, button);
    touchChanged();
    setTimeout(() => { fingers.delete(id); touchChanged(); }, 100);
  }

  function cross(player, kind, bits, labels) {
    const box = document.createElement("div");
    box.className = `cross ${kind}`;
    box.setAttribute("role", "group");
    box.setAttribute("aria-label", `Player ${player + 1}: ${kind}`);
    for (const dir of ["up", "left", "right", "down"]) {
      const b = document.createElement("button");
      b.type = "button";
      b.className = `touch-button ${dir}`;
      b.dataset.bit = bits[dir];
      b.dataset.player = player;
      b.textContent = labels[dir];
      b.setAttribute("aria-label", `Player ${player + 1}: ${kind} ${dir}`);
      b.addEventListener("click", () => pulse(b));
      box.appendChild(b);
    }
    return box;
  }

  function touchSet(player, side) {
    const set = document.createElement("div");
    set.className = `touch-set ${side}`;
    set.id = `touch-player${player + 1}`;
    const title = document.createElement("div");
    title.className = "touch-title";
    title.textContent = `Player ${player + 1}`;
    const crosses = document.createElement("div");
    crosses.className = "crosses";
    crosses.append(cross(player, "move", DPAD, { up: "\u25B2", down: "\u25BC", left: "\u25C0", right: "\u25B6" }),
      cross(player, "fire", FACE, { up: "\u21E7", down: "\u21E9", left: "\u21E6", right: "\u21E8" }));
    set.append(title, crosses);
    return set;
  }

  // The device's own keyboard, for a name at a prompt: what changes in the
  // field goes to the program as the keys that make the change (erasing
  // included), so the program's line editor sees every key as typed.
  const typeField = document.createElement("input");
  typeField.type = "text";
  typeField.id = "touch-type";
  typeField.placeholder = "Type";
  typeField.setAttribute("aria-label", "Type at the prompt");
  for (const [name, value] of [["autocomplete", "off"], ["autocapitalize", "off"], ["autocorrect", "off"],
    ["spellcheck", "false"], ["enterkeyhint", "enter"]]) typeField.setAttribute(name, value);
  let typedValue = "";
  typeField.addEventListener("input", () => {
    const now = typeField.value;
    let same = 0;
    while (same < now.length && same < typedValue.length && now[same] === typedValue[same]) same++;
    for (let i = same; i < typedValue.length; i++) page().sendKey("Backspace", "Backspace");
    for (const c of now.slice(same)) page().sendKey(c, c === " " ? "Space" : "");
    typedValue = now;
  });
  typeField.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      page().sendKey("Enter", "Enter");
      typeField.value = typedValue = "";
    } else if (e.key === "Backspace" && !typeField.value) {
      // Nothing left in the field to erase: the line may still hold more.
      page().sendKey("Backspace", "Backspace");
    }
  });

  function showTouch() {
    if (document.body.classList.contains("touch")) return;
    document.body.classList.add("touch");
    const menu = document.createElement("div");
    menu.className = "touch-menu";
    menu.id = "touch-menu";
    for (const [key, code, shows, name] of MENU_KEYS) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = shows || key;
      if (name) b.setAttribute("aria-label", name);
      b.dataset.key = key;
      const press = () => {
        page().sendKey(key, code);
        // The field keeps step with the line it types into.
        if (key === "Backspace") typeField.value = typedValue = typedValue.slice(0, -1);
        if (key === "Enter") typeField.value = typedValue = "";
      };
      // Typed on the press, as a key is; the canvas (or the field) keeps the
      // keyboard.
      b.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        press();
      });
      b.addEventListener("click", (e) => {
        if (e.detail === 0) press();  // Enter or Space on the button itself
      });
      menu.appendChild(b);
    }
    menu.appendChild(typeField);
    // Player 2 starts on the left of the map, Player 1 on the right.
    const screen = document.getElementById("screen");
    screen.after(menu);
    const sets = document.createElement("section");
    sets.className = "touch-sets";
    sets.setAttribute("aria-label", "Touch controls");
    sets.append(touchSet(1, "left"), touchSet(0, "right"));
    document.body.append(sets);
    for (const set of document.querySelectorAll(".touch-set")) {
      set.addEventListener("pointerdown", onFinger);
      set.addEventListener("contextmenu", (e) => e.preventDefault());
    }
    // A finger that slides off its set is still followed, and its lifting
    // always seen, wherever it is then.
    for (const type of ["pointermove", "pointerup", "pointercancel"]) window.addEventListener(type, onFinger);
  }

  function start() {
    if (document.body.dataset.program !== "yardgame") return;
    window.addEventListener("gamepadconnected", () => { gamepadsSeen = true; poll(); });
    window.addEventListener("gamepaddisconnected", poll);
    // A touch screen shows the controls from the start; a touch anywhere
    // else (a laptop's screen that also has a mouse) shows them then.
    if (navigator.maxTouchPoints > 0 || matchMedia("(any-pointer: coarse)").matches) showTouch();
    document.addEventListener("pointerdown", (e) => { if (e.pointerType === "touch") showTouch(); }, true);
  }

  document.addEventListener("DOMContentLoaded", start);

  return { stats };
})();
