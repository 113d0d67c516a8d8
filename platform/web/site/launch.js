// A program page opened to play or edit one map (from the map list, or a
// shared link): the page types at the program's prompts what a player would,
// one key each time the program waits, so every key is seen as typed.
//
//   game.html#choice=N          a built-in map, by its number at the map menu
//   game.html#open=NAME         a stored map, by choice 5 and its name
//   game.html#name=N&map=DATA   a shared map (share.js), played from memory:
//                               nothing is stored
//   editor.html#open=NAME       a stored map, loaded with "l"
// (#play= and #watch= are online play's, online.js.)
"use strict";

(() => {
  const params = new URLSearchParams(location.hash.replace(/^#/, ""));
  const program = document.body.dataset.program;
  // The folder a shared map is played from: in memory only, never stored.
  const LINK_FOLDER = "/link";

  // Steps: wait until the screen shows `when`, then type `keys`.
  const steps = [];
  const text = (s) => [...s].map((c) => [c, c === " " ? "Space" : ""]);
  const enter = ["Enter", "Enter"];
  let about = "";
  if (program === "yardgame" && /^[1-4]$/.test(params.get("choice") || "")) {
    steps.push({ when: "1) The Game", keys: text("1") }, { when: "Choice?", keys: [...text(params.get("choice")), enter] });
    about = `map ${params.get("choice")}`;
  } else if (program === "yardgame" && params.get("open")) {
    const name = params.get("open");
    steps.push({ when: "1) The Game", keys: text("1") }, { when: "Choice?", keys: [...text("5"), enter] },
      { when: "Map to load", keys: [...text(name), enter] });
    about = name;
  } else if (program === "yardedit" && params.get("open")) {
    const name = params.get("open");
    steps.push({ when: "Color", keys: text("l") }, { when: "File name to load?", keys: [...text(name), enter] });
    about = name;
  }

  let shared = null;
  if (program === "yardgame" && params.has("map")) {
    // (share.js is fetched for it: few visits need it.)
    shared = YardOnDemand.share().then(() => YardShare.read(location.hash),
      (err) => ({ problem: `This link's map cannot be opened: ${err.message}.` }));
    YardPage.beforeStart((FS, mod) => {
      mod.addRunDependency("yard-link");
      shared.then((got) => {
        if (got.problem) {
          YardPage.say(got.problem);
          return;
        }
        // A name the keyboard types as it stands, else a plain one.
        const base = /^[ -~]{1,60}$/.test(got.name) && got.name.trim() === got.name ? got.name : "shared";
        FS.mkdir(LINK_FOLDER);
        FS.writeFile(`${LINK_FOLDER}/${base}.dat`, got.bytes);
        steps.push({ when: "1) The Game", keys: text("1") }, { when: "Choice?", keys: [...text("5"), enter] },
          { when: "Map to load", keys: [...text(`${LINK_FOLDER}/${base}`), enter] });
        about = got.name;
      }).finally(() => mod.removeRunDependency("yard-link"));
    });
  }

  if (!steps.length && !shared) return;
  let step = 0, key = 0, queued = false;
  const onScreen = (s) => YardPage.screenText().some((line) => line.includes(s));
  function next() {
    queued = false;
    if (step >= steps.length) return;
    const s = steps[step];
    if (!onScreen(s.when)) return;
    const [k, code] = s.keys[key];
    if (!YardPage.typeKey(k, code)) {
      steps.length = 0;
      YardPage.say(`${about} cannot be typed at the program's prompt: rename the map with letters a keyboard types.`);
      return;
    }
    if (++key === s.keys.length) {
      step++;
      key = 0;
    }
  }
  // After the program's wait has begun, so the key wakes it; until every
  // step is typed.
  YardPage.onRest(() => {
    if (!queued && step < steps.length) {
      queued = true;
      setTimeout(next, 0);
    }
    return step < steps.length;
  });
})();
