// The program pages' scripts that few visits use, fetched when first needed
// so that a first visit downloads only what runs: online play's
// (program_online.js) and a shared map's reader (share.js).
//
// Online play's scripts run before the program starts on a page opened from
// a room's link (#play=, #watch=) and on a host's page reloaded while it had
// a room (online.js takes it up again); on any other game page the "Play
// online" button stands in for them, fetches them when pressed, and
// online.js takes its place and goes on with the press.
"use strict";

const YardOnDemand = (() => {
  const loading = new Map();
  // A promise of the script at `src` having run; one that failed is tried
  // again at the next ask.
  function load(src) {
    if (!loading.has(src)) {
      loading.set(src, new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.src = src;
        script.onload = () => resolve();
        script.onerror = () => {
          loading.delete(src);
          script.remove();
          reject(new Error(`${src} could not be loaded`));
        };
        document.body.appendChild(script);
      }));
    }
    return loading.get(src);
  }

  const ONLINE = "program_online.js";
  const online = () => load(ONLINE);

  if (document.body.dataset.program === "yardgame") {
    let hosting = false;
    try {
      hosting = !!sessionStorage.getItem("yard-online-host");
    } catch {
      // storage blocked: no room to take up again
    }
    if (hosting || /^#(play|watch)\b/i.test(location.hash)) {
      YardPage.holdStart(online().catch((err) => YardPage.say(`Online play cannot start: ${err.message}.`)));
    } else {
      // The button as online.js makes it, where online.js puts it.
      const box = document.createElement("div");
      box.className = "online";
      box.id = "online";
      const button = document.createElement("button");
      button.type = "button";
      button.id = "online-start";
      button.textContent = "Play online";
      button.title = "Makes a link for someone elsewhere to play with you, and one to watch";
      const line = document.createElement("p");
      line.id = "online-status";
      line.setAttribute("role", "status");
      box.append(button, line);
      const controls = document.querySelector(".controls");
      const fullScreen = document.getElementById("fullscreen");
      const after = fullScreen && fullScreen.closest(".control");
      controls.insertBefore(box, after ? after.nextSibling : controls.firstChild);
      button.addEventListener("click", () => {
        box.dataset.pressed = "1";
        line.textContent = "Online: loading…";
        online().catch((err) => {
          delete box.dataset.pressed;
          line.textContent = `Online play cannot start: ${err.message}. Press the button to try again.`;
        });
        const canvas = document.getElementById("canvas");
        if (canvas) canvas.focus();
      });
    }
  }

  return {
    load,
    online,
    // share.js, for a shared map's link.
    share: () => load("share.js"),
  };
})();
