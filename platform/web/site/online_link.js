// One page's connection to the site's relay (platform/web/relay.mjs) in an
// online match, and the picture messages' two ends. No DOM: the host's link
// runs in the program's worker (online_host.js), so a hidden host goes on
// at the beat; a guest's and a watcher's run on their page (online.js).
"use strict";

const YardOnlineLink = (() => {
  const PICTURE = 1, CHANGES = 2, BEEP = 3, KEY = 4;  // as relay.mjs
  const VIEW_HEADER = 6;                               // page_contract.h's kViewHeader
  const FULL_HEADER = 1 + VIEW_HEADER, CHANGES_HEADER = 5;
  const PING_MS = 2000;

  // Opens the link of a page in `role` ("host", "guest" or "watcher") to
  // `url`. `on` hears of it: room(id) when the relay gave the host its room,
  // state(state) whenever { roomId, who, rtt, note } changed, binary(bytes)
  // for each picture, beep or key, end(why) once when it is over.
  function connect(url, role, on) {
    const state = { roomId: null, who: null, rtt: null, note: "" };
    const pings = new Map();
    let pingNumber = 0, opened = false, over = false;
    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    const isOpen = () => !over && socket.readyState === WebSocket.OPEN;
    const sendText = (obj) => { if (isOpen()) socket.send(JSON.stringify(obj)); };

    function ping() {
      if (!isOpen() || (role === "host" && !(state.who && state.who.guest))) return;
      const n = ++pingNumber;
      pings.set(n, performance.now());
      // Unanswered ones do not pile up.
      for (const k of pings.keys()) if (k < n - 10) pings.delete(k);
      sendText({ t: "ping", n });
    }
    const pinging = setInterval(ping, PING_MS);

    function end(why) {
      if (over) return;
      over = true;
      clearInterval(pinging);
      socket.close();
      on.end(why);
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
          state.roomId = msg.id;
          on.room(msg.id);
          break;
        case "joined":
          state.note = msg.note || "";
          break;
        case "who":
          state.who = msg;
          if (role === "host" && !msg.guest) state.rtt = null;
          break;
        case "ping":
          sendText(role === "host" ? { t: "pong", n: msg.n, to: msg.from } : { t: "pong", n: msg.n });
          break;
        case "pong": {
          const at = pings.get(msg.n);
          if (at !== undefined) {
            pings.delete(msg.n);
            state.rtt = performance.now() - at;
          }
          break;
        }
        case "ice":
        case "rtc":
          // The players' data channel being made (datagram.js).
          if (on.signal) on.signal(msg);
          return;
        case "ended":
        case "refused":
          end(String(msg.why || "The online game has ended."));
          return;
      }
      on.state(state);
    }

    socket.onopen = () => {
      opened = true;
      ping();
    };
    socket.onmessage = (e) => {
      if (over) return;
      if (typeof e.data === "string") onText(e.data);
      else on.binary(new Uint8Array(e.data));
    };
    socket.onclose = () => end(opened ? "The connection to the relay was lost: the online game has ended."
      : "No relay is reachable at this site: online play needs the site served with its relay (./yard web); playing here alone still works.");

    return {
      state,
      get open() { return isOpen(); },
      sendText,
      send: (bytes) => { if (isOpen()) socket.send(bytes); },
    };
  }

  // --- pictures -------------------------------------------------------------

  // The message for `now` ({ columns, rows, header, cells }) to a page that
  // has `before` (or nothing): its changed cells, in runs, where that is
  // smaller than the whole screen; null when nothing changed.
  function pictureMessage(before, now) {
    const out = before && before.columns === now.columns && before.rows === now.rows ? changes(before, now) : null;
    if (out) return out.length ? out : null;
    const whole = new Uint8Array(FULL_HEADER + now.cells.length);
    whole.set([PICTURE, now.columns, now.rows, ...now.header]);
    whole.set(now.cells, FULL_HEADER);
    return whole;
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

  // A picture message applied to the screen a page shows (a view as
  // page_contract.h lays it out, or null): the new view, or null when the
  // message is not a picture this view can take.
  function applyPicture(view, data) {
    if (data[0] === PICTURE && data.length >= FULL_HEADER && data.length === FULL_HEADER + data[1] * data[2] * 2) {
      const whole = new Uint8Array(VIEW_HEADER + data[1] * data[2] * 2);
      whole.set(data.subarray(1));
      return whole;
    }
    if (data[0] !== CHANGES || !view || data.length < CHANGES_HEADER) return null;
    const cells = (view.length - VIEW_HEADER) / 2;
    const next = view.slice();
    next.set(data.subarray(1, CHANGES_HEADER), 2);
    for (let at = CHANGES_HEADER; at + 3 <= data.length;) {
      const first = data[at] | (data[at + 1] << 8), count = data[at + 2];
      if (first + count > cells || at + 3 + count * 2 > data.length) return null;
      next.set(data.subarray(at + 3, at + 3 + count * 2), VIEW_HEADER + first * 2);
      at += 3 + count * 2;
    }
    return next;
  }

  const beepMessage = (hz, seconds) => {
    const ms = Math.round(seconds * 1000);
    return Uint8Array.of(BEEP, hz & 0xff, hz >> 8, ms & 0xff, ms >> 8);
  };
  const keyMessage = (code) => Uint8Array.of(KEY, code & 0xff, code >> 8);

  return { connect, pictureMessage, applyPicture, beepMessage, keyMessage, PICTURE, CHANGES, BEEP, KEY };
})();
