// Playing from two places, through the site's relay (platform/web/relay.mjs).
// The host's page runs the game and sends each picture's changed cells; the
// guest's page runs no program, draws those pictures with the game's own
// renderer and sends its keys back, which join the host's key queue as they
// arrive; a watcher's page only draws. What travels is site/wire.js's.
//
// A link is game.html#play=ROOMTOKEN or game.html#watch=ROOMTOKEN: the room's
// public locator, then the play or the watch token, 22 characters each. The
// host's page keeps its room's key for as long as the tab lives, so a reload
// or a relay that starts again makes the same room, and every page comes back
// by itself.
"use strict";

// The connection to the relay, with no page in it (it runs in a worker as
// well): opens, says who it is, and opens again after a drop, waiting longer
// each time, until told to stop or until `giveUpMs` pass without getting in.
// handlers: hello() the first message; text(msg) and binary(bytes) as they
// come, text answering "stop" to close for good; state(what, detail) with what
// one of "connecting", "open", "retrying", "closed".
function YardRelayLink(url, handlers, giveUpMs = 120000) {
  let ws = null, stopped = false, failingSince = null, tries = 0, timer = null;
  const link = {
    get open() { return !!ws && ws.readyState === WebSocket.OPEN; },
    send(data) {
      if (link.open) ws.send(typeof data === "string" || data instanceof Uint8Array ? data : JSON.stringify(data));
    },
    stop(detail) {
      if (stopped) return;
      stopped = true;
      clearTimeout(timer);
      if (ws) ws.close();
      handlers.state("closed", detail);
    },
    // Gone at once, without waiting for the backoff.
    retryNow() {
      if (stopped || link.open) return;
      clearTimeout(timer);
      connect();
    },
  };
  function retry(detail) {
    if (stopped) return;
    const now = Date.now();
    if (failingSince === null) failingSince = now;
    if (now - failingSince > giveUpMs) {
      link.stop(detail);
      return;
    }
    // 0.2 s, doubling to 5 s, each a little off so pages do not come back together.
    const wait = Math.min(5000, 200 * 2 ** tries++) * (0.8 + Math.random() * 0.4);
    handlers.state("retrying", detail);
    timer = setTimeout(connect, wait);
  }
  function connect() {
    if (stopped) return;
    handlers.state("connecting");
    let socket;
    try {
      socket = new WebSocket(url);
    } catch (e) {
      retry({ never: true, why: String(e.message || e) });
      return;
    }
    ws = socket;
    socket.binaryType = "arraybuffer";
    let opened = false;
    socket.onopen = () => {
      opened = true;
      socket.send(JSON.stringify(handlers.hello()));
      handlers.state("open");
    };
    socket.onmessage = (e) => {
      if (socket !== ws || stopped) return;
      if (typeof e.data !== "string") {
        handlers.binary(new Uint8Array(e.data));
        return;
      }
      let msg;
      try {
        msg = JSON.parse(e.data);
      } catch {
        return;
      }
      if (msg && typeof msg === "object" && handlers.text(msg) === "stop") link.stop();
    };
    socket.onclose = (e) => {
      if (socket !== ws || stopped) return;
      ws = null;
      // Closed as hostile (a message the relay would not take): asking again
      // would only be closed again.
      if (e.code === 1008 || e.code === 1009) link.stop({ code: e.code, reason: e.reason });
      else retry({ never: !opened, code: e.code, reason: e.reason });
    };
  }
  // Got in: the next drop starts the waits afresh.
  link.welcomed = () => {
    failingSince = null;
    tries = 0;
  };
  connect();
  return link;
}

(() => {
  if (document.body.dataset.program !== "yardgame") return;  // the editor is not shared

  const wire = YardWire;
  const PING_MS = 2000;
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
  const remember = (k, v, where = session) => { try { if (v === null) where?.removeItem(k); else where?.setItem(k, v); } catch { /* as above */ } };
  const recall = (k, where = session) => { try { return where?.getItem(k) ?? null; } catch { return null; } };

  // How often this page got into its room, for the tests.
  page.online.joins = 0;
  let link = null, who = null, note = "", rtt = null, peerRtt = null, pingNumber = 0, away = "";
  const pings = new Map();
  let evenDelay = false;

  // --- the part of the page it shows ------------------------------------

  const box = document.createElement("div");
  box.className = "online";
  box.id = "online";
  const line = document.createElement("p");
  line.id = "online-status";
  line.setAttribute("role", "status");
  // First under the screen, where a player looks for it.
  const controls = document.querySelector(".controls");
  controls.insertBefore(box, controls.firstChild);

  function element(tag, props, parent = box) {
    const e = Object.assign(document.createElement(tag), props);
    parent.appendChild(e);
    return e;
  }

  const relayUrl = (locator) => `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/relay${locator ? `?room=${locator}` : ""}`;
  const roundTrip = () => (rtt === null || peerRtt === null ? null : rtt + peerRtt);

  function showStatus() {
    const parts = [];
    const shown = roundTrip();
    if (role === "host") {
      parts.push(`Online: you host (by agreement you play Player 2); ${away || (who && who.guest ? "the other player is here"
        : who && who.guestAway ? "waiting for the other player to come back" : "the other keyboard is free")}`);
    } else {
      parts.push(role === "guest" ? "Online: you have the other keyboard (by agreement you play Player 1, \u263a)" : "Online: you are watching");
      parts.push(away || (who && !who.host ? "waiting for the host's page to come back" : "the host is here"));
    }
    if (who) parts.push(`${who.watchers} watching`);
    if (!away && (role !== "host" || (who && who.guest))) parts.push(shown === null ? "round trip: measuring" : `round trip ${Math.round(shown)} ms`);
    if (who && who.keysDropped) parts.push(`${who.keysDropped} keys dropped as too fast`);
    line.textContent = parts.join(" · ") + (note ? `. ${note}` : "");
  }

  // --- messages -----------------------------------------------------------

  function ping() {
    if (!link || !link.open || away) return;
    const n = ++pingNumber;
    pings.set(n, performance.now());
    // Unanswered ones do not pile up.
    for (const k of pings.keys()) if (k < n - 10) pings.delete(k);
    link.send({ t: "ping", n, rtt: rtt === null ? undefined : Math.round(rtt) });
  }
  setInterval(ping, PING_MS);

  // What every page does with the relay's texts; true when it was one of these.
  function common(msg) {
    switch (msg.t) {
      case "who":
        who = msg;
        if (role === "host" && !msg.guest) peerRtt = null;
        if (role === "host" && msg.guest) note = "";
        return true;
      case "note":
        note = String(msg.text || "");
        return true;
      case "pong": {
        const at = pings.get(msg.n);
        if (at !== undefined) {
          pings.delete(msg.n);
          rtt = performance.now() - at;
        }
        peerRtt = Number.isFinite(msg.peer) ? msg.peer : null;
        return true;
      }
      case "away":
        away = "the relay is starting again";
        return true;
      default:
        return false;
    }
  }

  // What a connection's state means for the line.
  function onState(what, detail) {
    if (what === "open") {
      away = "";
      return;
    }
    if (what === "retrying") {
      away = detail && detail.never && !everIn ? "" : "reconnecting to the relay…";
      if (everIn) showStatus();
    }
  }
  let everIn = false;

  const noRelay = "No relay is reachable at this site: online play needs the site served with its relay (./yard web); playing here alone still works.";
  const closedWhy = (detail) => (detail && detail.reason ? `The relay closed the connection (${detail.reason}).` : "The connection to the relay was lost.");

  // --- the host ----------------------------------------------------------

  let last = null;   // the latest picture, as a view
  let sent = null;   // the view the relay has
  let links = null;  // { play, watch }
  let startButton, linkBox, evenBox, endButton;
  const HOST_KEY = "yard-online-host";

  function picture(cellsPtr, columns, rows, flags, row, col, colour) {
    last = wire.makeView(columns, rows, [flags, row, col, colour], Module.HEAPU8.subarray(cellsPtr, cellsPtr + columns * rows * 2));
    sendPicture();
  }

  // What a guest may be sent: 1.2 KB a second, the WebSocket's framing
  // included, with a little to spare for a burst. Below it every picture goes
  // at once; under heavy fire, when the next would be over, it waits for its
  // share and the frames meanwhile join it (two frames' changes in one
  // message cost little more than one's). A whole screen (a new screen, or
  // the first) always goes at once.
  const BYTES_PER_SECOND = 1200, BURST = 400;
  let allowance = BURST, allowanceAt = 0, held = null;

  function sendPicture() {
    if (!last || !links || !link || !link.open || held) return;
    const out = wire.pictureMessage(sent, last);
    if (!out) return;  // nothing changed
    const now = performance.now();
    allowance = Math.min(BURST, allowance + ((now - allowanceAt) / 1000) * BYTES_PER_SECOND);
    allowanceAt = now;
    const cost = out.length + (out.length < 126 ? 2 : 4);
    // (Changes larger than the burst wait for all of it, then go.)
    const needed = Math.min(cost, BURST);
    if (out[0] !== wire.SCREEN && allowance < needed) {
      held = setTimeout(() => { held = null; sendPicture(); }, ((needed - allowance) / BYTES_PER_SECOND) * 1000);
      return;
    }
    allowance = Math.max(0, allowance - cost);
    sent = last;
    link.send(out);
  }

  function hostKey(code) {
    if (!evenDelay || !code || !(who && who.guest) || roundTrip() === null) return false;
    // Held back as long as the guest's keys take to get here.
    setTimeout(() => page.injectKey(code), roundTrip() / 2);
    return true;
  }

  // Whether the title menu shows, where "3" ends the program.
  const atTitle = () => page.screenText().some((r) => r.includes("3) Exit"));

  function onGuestKey(data) {
    const code = wire.readKey(data);
    // What ends the program is the host's to choose: a guest leaves instead.
    if (code === null || code === 27 || (code === 0x33 && atTitle())) return;
    page.injectKey(code);
  }

  function hostText(msg) {
    if (common(msg)) {
      showStatus();
      return;
    }
    switch (msg.t) {
      case "room":
        page.online.joins++;
        link.welcomed();
        everIn = true;
        away = "";
        links = { play: linkOf("play", msg.room, msg.play), watch: linkOf("watch", msg.room, msg.watch) };
        sent = null;
        showLinks();
        sendPicture();
        showStatus();
        return;
      case "ended":
      case "refused":
      case "replaced":
        stopHosting(String(msg.why || "The online game has ended."), msg.t !== "replaced");
        return "stop";
    }
  }

  function host(key, locator) {
    links = null;
    link = YardRelayLink(relayUrl(locator), {
      hello: () => ({ t: "host", key }),
      text: hostText,
      binary: (data) => {
        if (data[0] === wire.KEY) onGuestKey(data);
      },
      state: (what, detail) => {
        onState(what, detail);
        if (what === "retrying" && detail && detail.never && !everIn && !recall(HOST_KEY)) link.stop();
        if (what === "closed" && link) stopHosting(everIn || (detail && detail.reason) ? `${closedWhy(detail)} The online game has ended.` : noRelay, true);
      },
    });
  }

  function startHosting() {
    const stored = recall(HOST_KEY);
    const held = stored && /^([A-Za-z0-9_-]{22}) ([A-Za-z0-9_-]{22})$/.exec(stored);
    startButton.hidden = true;
    line.textContent = "Online: asking the relay for a room…";
    if (held) {
      host(held[1], held[2]);
      return;
    }
    // A key from the relay first; then the room it opens, wherever the
    // proxy in front sends that room.
    link = YardRelayLink(relayUrl(null), {
      hello: () => ({ t: "new" }),
      text: (msg) => {
        if (msg.t === "key" && typeof msg.key === "string" && typeof msg.room === "string") {
          remember(HOST_KEY, `${msg.key} ${msg.room}`);
          const l = link;
          link = null;
          l.stop();
          host(msg.key, msg.room);
          return;
        }
        if (msg.t === "refused" || msg.t === "ended") {
          stopHosting(String(msg.why), true);
          return "stop";
        }
      },
      binary: () => {},
      state: (what, detail) => {
        if (what === "retrying") link.stop(detail);
        if (what === "closed" && link) stopHosting(detail && !detail.never ? closedWhy(detail) : noRelay, true);
      },
    }, 0);
  }

  function stopHosting(why, forget) {
    const l = link;
    link = null;
    if (l) l.stop();
    if (forget) remember(HOST_KEY, null);
    hideLinks();
    everIn = false;
    away = "";
    note = "";
    line.textContent = `${why} Your game goes on here.`;
    startButton.hidden = false;
  }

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
    // Each link on a line of its own, its Copy button beside it, however
    // narrow the window: the address shrinks, not the line.
    linkBox.style.flexBasis = "100%";
    for (const [label, kind] of [["Play with me", "play"], ["Watch", "watch"]]) {
      const row = element("label", { className: "online-link" }, linkBox);
      Object.assign(row.style, { display: "flex", alignItems: "center", gap: "0.5em", whiteSpace: "nowrap", margin: "0.2em 0" });
      row.append(`${label}: `);
      const input = element("input", { type: "text", readOnly: true, value: links[kind], size: 60, id: `online-${kind}` }, row);
      Object.assign(input.style, { flex: "0 1 auto", minWidth: "8em" });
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
    sent = null;
    who = null;
    rtt = null;
    peerRtt = null;
  }

  const linkOf = (kind, locator, secret) => `${location.origin}${location.pathname}#${kind}=${locator}${secret}`;

  if (role === "host") {
    if (!location.host) {
      // Opened from a file: there is no relay to ask.
      box.appendChild(line);
      line.textContent = "";
    }
    startButton = element("button", { type: "button", id: "online-start", textContent: "Play online" });
    startButton.title = "Makes a link for someone elsewhere to play with you, and one to watch";
    linkBox = element("div", { id: "online-links", hidden: true });
    const evenLabel = element("label", { hidden: true, title: "Holds your keys back by the time the other player's keys take to reach this page" });
    evenBox = element("input", { type: "checkbox", id: "online-even" }, evenLabel);
    evenLabel.append(" Even delay");
    endButton = element("button", { type: "button", id: "online-end", textContent: "End online game", hidden: true });
    box.appendChild(line);
    startButton.addEventListener("click", () => {
      if (!location.host) {
        line.textContent = "No relay is reachable: this page was opened from a file, not from the site's server.";
      } else {
        startHosting();
      }
      canvas().focus();
    });
    evenBox.addEventListener("change", () => { evenDelay = evenBox.checked; canvas().focus(); });
    endButton.addEventListener("click", () => {
      if (link && link.open) link.send({ t: "end" });
      else stopHosting("The online game has ended.", true);
      canvas().focus();
    });
    Object.assign(page.online, {
      picture,
      key: hostKey,
      beep: (hz, seconds) => {
        if (links && link && link.open) link.send(wire.beepMessage(hz, Math.round(seconds * 1000)));
      },
      links: () => links,
      // A reload of the host's page: its room again, under the same id.
      ready: () => { if (recall(HOST_KEY) && location.host) startHosting(); },
    });
    return;
  }

  // --- a guest or a watcher ---------------------------------------------

  // What only a page that runs the program can use.
  for (const e of [document.getElementById("import")?.closest("label"), document.getElementById("maps-label"), document.getElementById("maps")]) {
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

  function onPicture(data) {
    const r = wire.read(view, data);
    if (r.why) return;
    if (r.kind === wire.BEEP) {
      page.beep(r.beep.hz, r.beep.ms / 1000);
      return;
    }
    if (r.kind !== wire.SCREEN && r.kind !== wire.CHANGES) return;
    view = r.view;
    show();
  }

  function show() {
    if (!view || !Module._yard_web_view_show) return;
    Module.HEAPU8.set(view, Module._yard_web_view_buffer());
    Module._yard_web_view_show();
  }

  let finished = false;
  function end(why) {
    if (finished) return;
    finished = true;
    line.textContent = "";
    page.ended(why);
  }

  function guestText(msg) {
    if (common(msg)) {
      showStatus();
      return;
    }
    switch (msg.t) {
      case "joined":
        page.online.joins++;
        link.welcomed();
        everIn = true;
        remember(JOINED, "1");
        away = "";
        role = msg.role === "guest" ? "guest" : "watcher";
        note = msg.note || "";
        showStatus();
        return;
      case "ended":
        // A room that is not there yet, for a page that was in it: its host's
        // page is on its way back. Asked again, until the link gives up.
        if (msg.absent && recall(JOINED)) {
          away = "waiting for the host's page to come back";
          showStatus();
          return;
        }
        end(String(msg.why || "The online game has ended."));
        return "stop";
      case "refused":
      case "replaced":
        end(String(msg.why));
        return "stop";
    }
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
      if (code === 27 || (code === 0x33 && atTitle())) leave();
      else if (link && link.open) link.send(wire.keyMessage(code));
      return true;
    },
    ready: () => {
      link = YardRelayLink(relayUrl(room), {
        hello: () => (role0 === "guest" ? { t: "play", token, seat } : { t: "watch", token }),
        text: guestText,
        binary: onPicture,
        state: (what, detail) => {
          onState(what, detail);
          if (what === "retrying" && detail && detail.never && !everIn) {
            link.stop();
            end(noRelay);
          }
          if (what === "closed") end(everIn || (detail && detail.reason) ? `${closedWhy(detail)} The online game has ended.` : noRelay);
        },
      });
    },
  });
  window.addEventListener("hashchange", () => location.reload());
})();
