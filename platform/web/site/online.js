// Playing from two places, through the site's relay (platform/web/relay.mjs).
// The host's page runs the game (in its worker, which also holds the host's
// link: online_host.js) and sends each picture's changed cells; the guest's
// page runs no program, draws those pictures with the game's own renderer and
// sends its keys back, which join the host's key queue as they arrive; a
// watcher's page only draws. What travels is wire.js's; the connection is
// online_link.js's. This is the page's part: the buttons, the links and the
// line that says how it goes, and a guest's or a watcher's link.
//
// A link is game.html#play=ROOMTOKEN or game.html#watch=ROOMTOKEN: the room's
// public locator, then the play or the watch token, 22 characters each. The
// host's page keeps its room's key for as long as the tab lives, so a reload
// or a relay that starts again makes the same room, and every page comes back
// by itself.
"use strict";

(() => {
  if (document.body.dataset.program !== "yardgame") return;  // the editor is not shared

  const wire = YardWire, L = YardOnlineLink;
  const page = YardPage;
  const TOKEN = "[A-Za-z0-9_-]{22}";
  const hash = new RegExp(`^#(play|watch)=(${TOKEN})(${TOKEN})$`).exec(location.hash);
  // Something that was meant to be a link, but is not one whole.
  const damaged = !hash && /^#(play|watch)\b/i.test(location.hash);
  const role0 = hash ? (hash[1] === "play" ? "guest" : "watcher") : damaged ? "damaged" : "host";
  let role = role0 === "guest" ? "watcher" : role0;  // a guest's until the relay says so
  const room = hash ? hash[2] : null, token = hash ? hash[3] : null;

  // The host's key lives as long as its tab (a reload keeps it); a guest's
  // seat id is the browser's, so the same link in a new tab takes the seat
  // back.
  const store = (name) => {
    try {
      return window[name];
    } catch {
      return null;  // storage blocked: a reload starts afresh
    }
  };
  const session = store("sessionStorage"), local = store("localStorage");
  const remember = (k, v, where = session) => { try { if (!where) return; if (v === null) where.removeItem(k); else where.setItem(k, v); } catch { /* as above */ } };
  const recall = (k, where = session) => { try { return where ? where.getItem(k) : null; } catch { return null; } };

  // How often this page got into its room, for the tests.
  page.online.joins = 0;
  let who = null, note = "", roundTrip = null, away = "";
  // Pictures and keys between the players go over a data channel where one
  // opens (datagram.js: it lives on the page, where WebRTC is), else through
  // the relay as before. The host's relay link is in the program's worker.
  const direct = YardDatagram.channel(role0 === "host" ? "host" : "guest", {
    sendText: (msg) => (role0 === "host" ? page.toProgram({ t: "online", op: "signal", msg }) : guestLink && guestLink.open && guestLink.send(msg)),
    inject: (code) => page.toProgram({ t: "online", op: "key", code }),
    show: (v) => { guestView(v); },
    sendKey: (code) => { if (guestLink && guestLink.open) guestLink.send(YardWire.keyMessage(code)); },
    changed: () => { tellTrip(); showStatus(); },
  });
  // The host's even delay holds its keys back by half the round trip of the
  // way the guest's keys come: the channel's while it carries them, which
  // the program's worker cannot see for itself.
  let toldTrip = null;
  function tellTrip() {
    if (role0 !== "host") return;
    const trip = direct.roundTrip();
    if (trip === toldTrip || (trip !== null && toldTrip !== null && Math.abs(trip - toldTrip) < 2)) return;
    toldTrip = trip;
    page.toProgram({ t: "online", op: "direct", trip });
  }
  let guestLink = null, guestView = () => {};
  const pathText = () => (direct.path() === "direct" ? "direct link" : `through the relay${direct.why() ? ` (${direct.why()})` : ""}`);

  // --- the part of the page it shows ------------------------------------

  const box = document.createElement("div");
  box.className = "online";
  box.id = "online";
  const line = document.createElement("p");
  line.id = "online-status";
  line.setAttribute("role", "status");
  // Under the screen after full screen, before the maps: where a player
  // looks for it. The button that stood in for this script until it was
  // pressed (on_demand.js) gives it its place.
  const standIn = document.getElementById("online");
  const pressed = !!(standIn && standIn.dataset.pressed);
  if (standIn) standIn.replaceWith(box);
  else {
    const controls = document.querySelector(".controls");
    const fullScreen = document.getElementById("fullscreen");
    const after = fullScreen && fullScreen.closest(".control");
    controls.insertBefore(box, after ? after.nextSibling : controls.firstChild);
  }

  function element(tag, props, parent = box) {
    const e = Object.assign(document.createElement(tag), props);
    parent.appendChild(e);
    return e;
  }

  const relayBase = () => `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/relay`;

  function showStatus() {
    const parts = [];
    if (role === "host") {
      parts.push(`Online: you host (by agreement you play Player 2); ${away || (who && who.guest ? "the other player is here"
        : who && who.guestAway ? "waiting for the other player to come back" : "the other keyboard is free")}`);
    } else {
      parts.push(role === "guest" ? "Online: you have the other keyboard (by agreement you play Player 1, \u263a)" : "Online: you are watching");
      parts.push(away || (who && !who.host ? "waiting for the host's page to come back" : "the host is here"));
    }
    if (who) parts.push(`${who.watchers} watching`);
    if (!away && (role !== "host" || (who && who.guest))) parts.push(roundTrip === null ? "round trip: measuring" : `round trip ${Math.round(roundTrip)} ms`);
    if (who && who.keysDropped) parts.push(`${who.keysDropped} keys dropped as too fast`);
    if (role === "guest" || (role === "host" && who && who.guest)) parts.push(pathText());
    line.textContent = parts.join(" · ") + (note ? `. ${note}` : "");
  }

  // --- the host ----------------------------------------------------------

  let links = null;  // { play, watch }
  let startButton, linkBox, evenBox, endButton;
  const HOST_KEY = "yard-online-host";

  function copyButton(input) {
    const b = element("button", { type: "button", textContent: "Copy" }, input.parentNode);
    b.addEventListener("click", () => {
      input.select();
      const done = () => { b.textContent = "Copied"; setTimeout(() => { b.textContent = "Copy"; }, 1500); };
      if (navigator.clipboard) navigator.clipboard.writeText(input.value).then(done, () => document.execCommand("copy") && done());
      else if (document.execCommand("copy")) done();
      canvas().focus();
    });
  }

  const canvas = () => document.getElementById("canvas");

  function showLinks() {
    linkBox.textContent = "";
    for (const [label, kind] of [["Play with me", "play"], ["Watch", "watch"]]) {
      const row = element("label", { className: "online-link" }, linkBox);
      row.append(`${label}: `);
      const input = element("input", { type: "text", readOnly: true, value: links[kind], size: 60, id: `online-${kind}` }, row);
      copyButton(input);
    }
    linkBox.hidden = false;
    evenBox.parentNode.hidden = false;
    endButton.hidden = false;
  }

  function hideLinks() {
    linkBox.hidden = true;
    evenBox.parentNode.hidden = true;
    endButton.hidden = true;
    links = null;
    who = null;
    roundTrip = null;
  }

  const linkOf = (kind, locator, secret) => `${location.origin}${location.pathname}#${kind}=${locator}${secret}`;
  const toLink = (msg) => page.toProgram({ t: "online", ...msg });

  function startHosting() {
    const held = /^([A-Za-z0-9_-]{22}) ([A-Za-z0-9_-]{22})$/.exec(recall(HOST_KEY) || "");
    startButton.hidden = true;
    line.textContent = "Online: asking the relay for a room…";
    toLink({ op: "start", base: relayBase(), key: held ? held[1] : null, locator: held ? held[2] : null });
  }

  if (role === "host") {
    startButton = element("button", { type: "button", id: "online-start", textContent: "Play online" });
    startButton.title = "Makes a link for someone elsewhere to play with you, and one to watch";
    linkBox = element("div", { id: "online-links", hidden: true });
    const evenLabel = element("label", { hidden: true, title: "Holds your keys back by the time the other player's keys take to reach this page" });
    evenBox = element("input", { type: "checkbox", id: "online-even" }, evenLabel);
    evenLabel.append(" Even delay");
    endButton = element("button", { type: "button", id: "online-end", textContent: "End online game", hidden: true });
    box.appendChild(line);
    startButton.addEventListener("click", () => {
      if (!location.host) line.textContent = "No relay is reachable: this page was opened from a file, not from the site's server.";
      else startHosting();
      canvas().focus();
    });
    evenBox.addEventListener("change", () => { toLink({ op: "even", on: evenBox.checked }); canvas().focus(); });
    endButton.addEventListener("click", () => {
      toLink({ op: "end" });
      canvas().focus();
    });
    page.onProgram("online", (state) => {
      if (state.signal) {
        direct.onText(state.signal);
        return;
      }
      if (state.ended !== undefined) {
        direct.close();
        if (state.forget) remember(HOST_KEY, null);
        hideLinks();
        note = "";
        away = "";
        line.textContent = `${state.ended} Your game goes on here.`;
        startButton.hidden = false;
        return;
      }
      if (state.room) remember(HOST_KEY, `${state.room.key} ${state.room.locator}`);
      page.online.joins = state.joins;
      ({ who, note, away, roundTrip } = state);
      if (!(who && who.guest)) direct.close();
      const made = state.room && state.room.play ? { play: linkOf("play", state.room.locator, state.room.play), watch: linkOf("watch", state.room.locator, state.room.watch) } : null;
      if (made && (!links || links.play !== made.play)) {
        links = made;
        showLinks();
      }
      if (links) showStatus();
    });
    // Each match that ends here goes to the other pages, as its link holds it.
    const hearRecords = () => {
      if (typeof YardReplays === "undefined") return;
      YardReplays.onKeep(async (bytes) => {
        if (links) toLink({ op: "record", packed: await YardReplays.pack(bytes) });
      });
    };
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", hearRecords);
    else hearRecords();
    Object.assign(page.online, {
      links: () => links,
      view: (v) => { direct.picture(v); tellTrip(); },
      // A reload of the host's page: its room again, under the same id.
      ready: () => { if (recall(HOST_KEY) && location.host) startHosting(); },
    });
    if (pressed) startButton.click();
    return;
  }

  // --- a guest or a watcher ---------------------------------------------

  // What only a page that runs the program can use.
  const importFile = document.getElementById("import");
  for (const e of [importFile && importFile.closest("label"), document.getElementById("maps-label"), document.getElementById("maps")]) {
    if (e) e.style.display = "none";
  }
  box.appendChild(line);
  let view = null;  // the screen as last drawn

  if (role === "damaged") {
    line.textContent = "";
    Object.assign(page.online, {
      remote: true,
      key: () => true,
      ready: () => page.ended("This link is damaged: part of it is missing, or something was added to its end (a chat " +
        "program may add a \".\" or a \")\"). Ask the host to send it again, or copy it whole from the host's page with its Copy button. " +
        "To play here alone, open this page without the part after #."),
    });
    return;
  }

  line.textContent = "Online: joining…";
  const SEAT = "yard-online-seat", JOINED = `yard-online-joined:${room}`;
  let seat = recall(SEAT, local);
  if (!seat || !new RegExp(`^${TOKEN}$`).test(seat)) {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    seat = btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    remember(SEAT, seat, local);
  }
  let link = null, ping = null, everIn = false, finished = false;
  guestView = (v) => {
    view = v.slice();
    page.show(v.slice());
  };

  function onPicture(data) {
    const r = wire.read(view, data);
    if (r.why) return;
    if (r.kind === wire.BEEP) {
      page.beep(r.beep.hz, r.beep.ms / 1000);
      return;
    }
    if (r.kind === wire.RECORD) {
      // Kept here as the host's page kept it: Watch again and Share this match.
      YardReplays.unpack(r.record).then((bytes) => YardReplays.keep(bytes), () => {});
      return;
    }
    if (r.kind !== wire.SCREEN && r.kind !== wire.CHANGES) return;
    if (direct.path() === "direct") return;  // ours come over the channel; these were on their way
    view = r.view;
    // A copy: the next changes are made to this page's view in place.
    page.show(view.slice());
  }

  function end(why) {
    if (finished) return;
    finished = true;
    direct.close();
    if (ping) ping.stop();
    line.textContent = "";
    page.ended(why);
  }

  function guestText(msg) {
    if (msg.t === "ice" || msg.t === "rtc") {
      direct.onText(msg);
      return;
    }
    if (ping.take(msg)) {
      roundTrip = ping.roundTrip();
      showStatus();
      return;
    }
    switch (msg.t) {
      case "who":
        who = msg;
        break;
      case "note":
        note = String(msg.text || "");
        break;
      case "away":
        away = "the relay is starting again";
        break;
      case "joined":
        page.online.joins++;
        link.welcomed();
        everIn = true;
        remember(JOINED, "1");
        away = "";
        role = msg.role === "guest" ? "guest" : "watcher";
        note = msg.note || "";
        break;
      case "ended":
        // A room that is not there yet, for a page that was in it: its host's
        // page is on its way back. Asked again, until the link gives up.
        if (msg.absent && recall(JOINED)) {
          away = "waiting for the host's page to come back";
          break;
        }
        end(String(msg.why || "The online game has ended."));
        return "stop";
      case "refused":
      case "replaced":
        end(String(msg.why));
        return "stop";
      default:
        return;
    }
    showStatus();
  }

  function leave() {
    if (link && link.open && role === "guest") link.send({ t: "leave" });
    else if (link) {
      link.stop();
      end("You left the online game.");
    }
  }

  Object.assign(page.online, {
    remote: true,
    key: (code) => {
      if (role !== "guest" || !code) return true;  // never the program's: this page runs none
      // What would end the program leaves the online game instead.
      if (L.endsProgram(code, view)) leave();
      else if (direct.key(code)) return true;
      else if (link && link.open) link.send(wire.keyMessage(code));
      return true;
    },
    ready: () => {
      if (!location.host) {
        end("No relay is reachable: this page was opened from a file, not from the site's server.");
        return;
      }
      link = L.connect(L.relayUrl(relayBase(), room), {
        hello: () => (role0 === "guest" ? { t: "play", token, seat } : { t: "watch", token }),
        text: guestText,
        binary: onPicture,
        state: (what, detail) => {
          if (what === "open") away = "";
          if (what === "retrying") {
            if (detail && detail.never && !everIn) {
              link.stop();
              end(L.noRelay);
              return;
            }
            away = "reconnecting to the relay…";
            if (everIn) showStatus();
          }
          if (what === "closed") end(everIn || (detail && detail.reason) ? `${L.closedWhy(detail)} The online game has ended.` : L.noRelay);
        },
      });
      guestLink = link;
      ping = L.pinger(link);
    },
  });
  window.addEventListener("hashchange", () => location.reload());
})();
