// One page's connection to the site's relay (platform/web/relay.mjs) in an
// online match. No DOM: the host's link runs in the program's worker
// (online_host.js), so a hidden host goes on at the beat; a guest's and a
// watcher's run on their page (online.js). What travels is wire.js's.
"use strict";

const YardOnlineLink = (() => {
  // The connection: opens, says who it is, and opens again after a drop,
  // waiting longer each time, until told to stop or until `giveUpMs` pass
  // without getting in. handlers: hello() the first message; text(msg) and
  // binary(bytes) as they come, text answering "stop" to close for good;
  // state(what, detail) with what one of "connecting", "open", "retrying",
  // "closed".
  function connect(url, handlers, giveUpMs = 120000) {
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
        // Closed as hostile (a message the relay would not take): asking
        // again would only be closed again.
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


  // The round trip to the relay, measured by pings the relay answers; the
  // other side's comes with each answer. rtt() and peer() in ms, or null.
  function pinger(link, everyMs = 2000) {
    const pings = new Map();
    let n = 0, rtt = null, peer = null;
    const timer = setInterval(() => {
      if (!link.open) return;
      pings.set(++n, performance.now());
      // Unanswered ones do not pile up.
      for (const k of pings.keys()) if (k < n - 10) pings.delete(k);
      link.send({ t: "ping", n, rtt: rtt === null ? undefined : Math.round(rtt) });
    }, everyMs);
    return {
      // True when `msg` was a pong.
      take(msg) {
        if (msg.t !== "pong") return false;
        const at = pings.get(msg.n);
        if (at !== undefined) {
          pings.delete(msg.n);
          rtt = performance.now() - at;
        }
        peer = Number.isFinite(msg.peer) ? msg.peer : null;
        return true;
      },
      forgetPeer: () => { peer = null; },
      reset: () => { rtt = null; peer = null; },
      roundTrip: () => (rtt === null || peer === null ? null : rtt + peer),
      stop: () => clearInterval(timer),
    };
  }

  const relayUrl = (base, locator) => `${base}${locator ? `?room=${locator}` : ""}`;
  const noRelay = "No relay is reachable at this site: online play needs the site served with its relay (./yard web); playing here alone still works.";
  const closedWhy = (detail) => (detail && detail.reason ? `The relay closed the connection (${detail.reason}).` : "The connection to the relay was lost.");

  // Whether the cells of a view (wire.js) show the title menu, where "3"
  // ends the program.
  function atTitle(view) {
    if (!view) return false;
    const columns = view[0], rows = view[1], at = YardWire.VIEW_HEADER;
    for (let r = 0; r < rows; r++) {
      let line = "";
      for (let c = 0; c < columns; c++) line += String.fromCharCode(view[at + (r * columns + c) * 2]);
      if (line.includes("3) Exit")) return true;
    }
    return false;
  }

  // What would end the program if the other keyboard typed it now: it leaves
  // the online game instead.
  const endsProgram = (code, view) => code === 27 || (code === 0x33 && atTitle(view));

  return { connect, pinger, relayUrl, noRelay, closedWhy, atTitle, endsProgram };
})();
