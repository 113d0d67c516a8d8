// Playing from two places, through the site's relay (platform/web/relay.mjs).
// The host's page runs the game and sends each picture's changed cells; the
// guest's page runs no program, draws those pictures with the game's own
// renderer and sends its keys back, which join the host's key queue as they
// arrive; a watcher's page only draws. A link carries the room:
// game.html#play=ROOM (the other keyboard) or game.html#watch=ROOM.
"use strict";

(() => {
  if (document.body.dataset.program !== "yardgame") return;  // the editor is not shared

  const PICTURE = 1, CHANGES = 2, BEEP = 3, KEY = 4;  // as relay.mjs
  const FULL_HEADER = 7, CHANGES_HEADER = 5;
  const PING_MS = 2000;
  const page = YardPage;
  const hash = /^#(play|watch)=([A-Za-z0-9_-]{22})$/.exec(location.hash);
  const role = hash ? (hash[1] === "play" ? "guest" : "watcher") : "host";
  const room = hash ? hash[2] : null;

  let ws = null, roomId = null, who = null, note = "", over = false;
  let rtt = null, pingNumber = 0;
  const pings = new Map();
  let evenDelay = false;
  // Pictures and keys between the players go over a data channel where one
  // opens (datagram.js), else through the relay as before.
  const direct = YardDatagram.channel(role, {
    sendText: (obj) => sendText(obj),
    inject: (code) => page.injectKey(code),
    show: (v) => { view = v.slice(); show(); },
    sendKey: (code) => { if (ws && ws.readyState === WebSocket.OPEN) ws.send(Uint8Array.of(KEY, code & 0xff, code >> 8)); },
    changed: () => showStatus(),
  });
  const pathText = () => (direct.path() === "direct" ? "direct link" : `through the relay${direct.why() ? ` (${direct.why()})` : ""}`);

  // --- the part of the page it shows ------------------------------------

  const box = document.createElement("div");
  box.className = "online";
  box.id = "online";
  const line = document.createElement("p");
  line.id = "online-status";
  line.setAttribute("role", "status");
  document.querySelector(".controls").appendChild(box);

  function element(tag, props, parent = box) {
    const e = Object.assign(document.createElement(tag), props);
    parent.appendChild(e);
    return e;
  }

  function relayUrl(query) {
    return `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/relay?${query}`;
  }

  function showStatus() {
    const parts = [];
    if (role === "host") parts.push(`Online: you host; ${who && who.guest ? "the other player is here" : "the other keyboard is free"}`);
    else parts.push(`${role === "guest" && !note ? "Online: you have the other keyboard" : "Online: you are watching"} · the host is here`);
    if (who) parts.push(`${who.watchers} watching`);
    parts.push(rtt === null ? "round trip: measuring" : `round trip ${Math.round(rtt)} ms`);
    if (role === "guest" || (who && who.guest)) parts.push(pathText());
    if (who && who.keysDropped) parts.push(`${who.keysDropped} keys dropped as too fast`);
    line.textContent = parts.join(" · ") + (note ? `. ${note}` : "");
  }

  // --- messages -----------------------------------------------------------

  function sendText(obj) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(obj));
  }

  function ping() {
    if (!ws || ws.readyState !== WebSocket.OPEN) return;
    if (role === "host" && !(who && who.guest)) return;
    const n = ++pingNumber;
    pings.set(n, performance.now());
    // Unanswered ones do not pile up.
    for (const k of pings.keys()) if (k < n - 10) pings.delete(k);
    sendText({ t: "ping", n });
  }

  function onText(data) {
    let msg;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    switch (msg.t) {
      case "room":
        roomId = msg.id;
        showLinks();
        sendPicture(true);
        break;
      case "joined":
        note = msg.note || "";
        break;
      case "ice":
      case "rtc":
        direct.onText(msg);
        return;
      case "who":
        who = msg;
        if (!msg.guest) direct.close();
        if (role === "host" && !msg.guest) rtt = null;
        break;
      case "ping":
        sendText(role === "host" ? { t: "pong", n: msg.n, to: msg.from } : { t: "pong", n: msg.n });
        break;
      case "pong": {
        const at = pings.get(msg.n);
        if (at !== undefined) {
          pings.delete(msg.n);
          rtt = performance.now() - at;
        }
        break;
      }
      case "ended":
      case "refused":
        finish(String(msg.why || "The online game has ended."));
        return;
    }
    showStatus();
  }

  function finish(why) {
    if (over) return;
    over = true;
    direct.close();
    if (ws) ws.close();
    if (role === "host") {
      hideLinks();
      note = "";
      line.textContent = `${why} Your game goes on here.`;
      startButton.hidden = false;
      over = false;
      ws = null;
      return;
    }
    page.ended(why);
  }

  function connect(query) {
    if (!location.host) {
      finish("No relay is reachable: this page was opened from a file, not from the site's server.");
      return;
    }
    let opened = false;
    const socket = new WebSocket(relayUrl(query));
    ws = socket;
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      opened = true;
      ping();
    };
    socket.onmessage = (e) => {
      if (socket !== ws) return;
      if (typeof e.data === "string") onText(e.data);
      else if (role === "host") onGuestKey(new Uint8Array(e.data));
      else onPicture(new Uint8Array(e.data));
    };
    socket.onclose = () => {
      if (over || socket !== ws) return;
      finish(opened ? "The connection to the relay was lost: the online game has ended."
        : "No relay is reachable at this site: online play needs the site served with its relay (./yard web); playing here alone still works.");
    };
  }
  setInterval(ping, PING_MS);

  // --- the host ----------------------------------------------------------

  let last = null;   // the latest picture: { columns, rows, header, cells }
  let sent = null;   // the picture the relay has
  let startButton, linkBox, evenBox;

  function picture(cellsPtr, columns, rows, flags, row, col, colour) {
    const cells = Module.HEAPU8.slice(cellsPtr, cellsPtr + columns * rows * 2);
    last = { columns, rows, header: [flags, row, col, colour], cells };
    const v = new Uint8Array(6 + cells.length);
    v.set([columns, rows, flags, row, col, colour]);
    v.set(cells, 6);
    direct.picture(v);
    sendPicture(false);
  }

  function sendPicture(whole) {
    if (!last || !roomId || !ws || ws.readyState !== WebSocket.OPEN) return;
    const p = last;
    let out = !whole && sent && sent.columns === p.columns && sent.rows === p.rows ? changes(sent, p) : null;
    if (out && !out.length) return;  // nothing changed
    if (!out) {
      out = new Uint8Array(FULL_HEADER + p.cells.length);
      out.set([PICTURE, p.columns, p.rows, ...p.header]);
      out.set(p.cells, FULL_HEADER);
    }
    sent = p;
    ws.send(out);
  }

  // The cells that differ, in runs; empty when nothing differs, null when
  // the whole screen is smaller.
  // A run swallows a gap of one unchanged cell, which is cheaper than a new
  // run's header.
  function changes(before, now) {
    const a = before.cells, b = now.cells, n = b.length / 2;
    const out = [CHANGES, ...now.header];
    const same = (i) => a[i * 2] === b[i * 2] && a[i * 2 + 1] === b[i * 2 + 1];
    for (let i = 0; i < n;) {
      if (same(i)) {
        i++;
        continue;
      }
      let end = i + 1;
      while (end < n && end - i < 255 && (!same(end) || (end + 1 < n && !same(end + 1) && end + 1 - i < 255))) end++;
      out.push(i & 0xff, i >> 8, end - i);
      for (let k = i * 2; k < end * 2; k++) out.push(b[k]);
      i = end;
    }
    if (out.length === CHANGES_HEADER && before.header.every((v, i) => v === now.header[i])) return new Uint8Array(0);
    return out.length < FULL_HEADER + b.length ? Uint8Array.from(out) : null;
  }

  function hostKey(code) {
    if (!evenDelay || !code || !(who && who.guest) || rtt === null) return false;
    // Held back as long as the guest's keys take to get here.
    setTimeout(() => page.injectKey(code), rtt / 2);
    return true;
  }

  function onGuestKey(data) {
    if (data.length === 3 && data[0] === KEY) page.injectKey(data[1] | (data[2] << 8));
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
    for (const [label, kind] of [["Play with me", "play"], ["Watch", "watch"]]) {
      const row = element("label", { className: "online-link" }, linkBox);
      row.append(`${label}: `);
      const input = element("input", { type: "text", readOnly: true, value: linkOf(kind), size: 60, id: `online-${kind}` }, row);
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
    roomId = null;
    sent = null;
    who = null;
    rtt = null;
  }

  const linkOf = (kind) => `${location.origin}${location.pathname}#${kind}=${roomId}`;

  let endButton;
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
      startButton.hidden = true;
      line.textContent = "Online: asking the relay for a room…";
      connect("new");
      canvas().focus();
    });
    evenBox.addEventListener("change", () => { evenDelay = evenBox.checked; canvas().focus(); });
    endButton.addEventListener("click", () => {
      sendText({ t: "end" });
      canvas().focus();
    });
    Object.assign(page.online, {
      picture,
      key: hostKey,
      beep: (hz, seconds) => {
        const ms = Math.round(seconds * 1000);
        if (roomId && ws && ws.readyState === WebSocket.OPEN) ws.send(Uint8Array.of(BEEP, hz & 0xff, hz >> 8, ms & 0xff, ms >> 8));
      },
      links: () => (roomId ? { play: linkOf("play"), watch: linkOf("watch") } : null),
    });
    return;
  }

  // --- a guest or a watcher ---------------------------------------------

  box.appendChild(line);
  line.textContent = "Online: joining…";
  let view = null;  // the screen as last drawn: header and cells

  function onPicture(data) {
    if (data[0] === BEEP) {
      if (data.length === 5) page.beep(data[1] | (data[2] << 8), (data[3] | (data[4] << 8)) / 1000);
      return;
    }
    if (direct.path() === "direct") return;  // ours come over the channel; these were on their way
    if (data[0] === PICTURE && data.length >= FULL_HEADER && data.length === FULL_HEADER + data[1] * data[2] * 2) {
      view = new Uint8Array(6 + data[1] * data[2] * 2);
      view.set(data.subarray(1));
    } else if (data[0] === CHANGES && view && data.length >= CHANGES_HEADER) {
      const cells = (view.length - 6) / 2;
      view.set(data.subarray(1, CHANGES_HEADER), 2);
      for (let at = CHANGES_HEADER; at + 3 <= data.length;) {
        const first = data[at] | (data[at + 1] << 8), count = data[at + 2];
        if (first + count > cells || at + 3 + count * 2 > data.length) return;
        view.set(data.subarray(at + 3, at + 3 + count * 2), 6 + first * 2);
        at += 3 + count * 2;
      }
    } else {
      return;
    }
    show();
  }

  function show() {
    if (!view || !Module._yard_web_view_show) return;
    Module.HEAPU8.set(view, Module._yard_web_view_buffer());
    Module._yard_web_view_show();
  }

  Object.assign(page.online, {
    remote: true,
    key: (code) => {
      if (role === "guest" && code && direct.key(code)) return true;
      if (role === "guest" && code && ws && ws.readyState === WebSocket.OPEN) ws.send(Uint8Array.of(KEY, code & 0xff, code >> 8));
      return true;  // never the program's: this page runs none
    },
    ready: () => { connect(`${role === "guest" ? "play" : "watch"}=${room}`); },
  });
  window.addEventListener("hashchange", () => location.reload());
})();
