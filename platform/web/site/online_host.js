// The host's side of an online match, in the program's worker beside the
// game: each picture's changed cells to the relay, the beeps, the other
// keyboard's keys into the game's key queue, and the even delay that holds
// the host's own keys back. The page's part (online.js) is the buttons and
// the links, and the room's key, which it keeps for as long as its tab lives
// (a worker has no storage) so a reload makes the same room; it starts and
// ends this with `online` messages and hears how it goes from what this
// reports.
"use strict";

const YardOnlineHost = (() => {
  const wire = YardWire, L = YardOnlineLink;
  let link = null, ping = null;
  let room = null;   // { key, locator, play, watch } once the relay made it
  let who = null, note = "", away = "", everIn = false, joins = 0;
  let last = null;   // the latest picture, as a view
  let sent = null;   // the view the relay has
  let evenDelay = false;
  let directTrip = null;  // the data channel's round trip while the guest's keys come over it
  let record = null;  // a match's record not sent yet: the relay was away
  let program = { inject() { return false; }, report() {} };

  // What a guest may be sent: 1.2 KB a second, the WebSocket's framing
  // included, with a little to spare for a burst. Below it every picture goes
  // at once; under heavy fire, when the next would be over, it waits for its
  // share and the frames meanwhile join it (two frames' changes in one
  // message cost little more than one's). A whole screen (a new screen, or
  // the first) always goes at once.
  const BYTES_PER_SECOND = 1200, BURST = 400;
  let allowance = BURST, allowanceAt = 0, held = null;

  function sendPicture() {
    if (!last || !room || !room.play || !link || !link.open || held) return;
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

  function sendRecord() {
    if (!record || !room || !room.play || !link || !link.open) return;
    link.send(wire.recordMessage(record));
    record = null;
  }

  function report(extra = {}) {
    program.report({
      room: room && room.play ? { key: room.key, locator: room.locator, play: room.play, watch: room.watch } : null,
      who, note, away, joins, roundTrip: ping ? ping.roundTrip() : null, ...extra,
    });
  }

  function stop(why, forget) {
    const l = link;
    link = null;
    if (l) l.stop();
    if (ping) ping.stop();
    ping = null;
    room = null;
    sent = null;
    record = null;
    who = null;
    note = "";
    away = "";
    everIn = false;
    directTrip = null;
    report({ ended: why, forget });
  }

  function onText(msg) {
    if (ping && ping.take(msg)) return report();
    switch (msg.t) {
      case "who":
        who = msg;
        if (!msg.guest && ping) ping.forgetPeer();
        if (msg.guest) note = "";
        return report();
      case "note":
        note = String(msg.text || "");
        return report();
      case "away":
        away = "the relay is starting again";
        return report();
      case "room":
        joins++;
        link.welcomed();
        everIn = true;
        away = "";
        Object.assign(room, { play: msg.play, watch: msg.watch });
        sent = null;
        sendPicture();
        sendRecord();
        return report();
      case "ice":
      case "rtc":
        // The players' data channel, made on the page (datagram.js).
        program.report({ signal: msg });
        return;
      case "ended":
      case "refused":
      case "replaced":
        stop(String(msg.why || "The online game has ended."), msg.t !== "replaced");
        return "stop";
    }
  }

  function onKey(data) {
    const code = wire.readKey(data);
    // What ends the program is the host's to choose: a guest leaves instead.
    if (code === null || L.endsProgram(code, last)) return;
    program.inject(code, false);
  }

  function host(base) {
    ping = L.pinger({ get open() { return !!link && link.open; }, send: (m) => link && link.send(m) });
    link = L.connect(L.relayUrl(base, room.locator), {
      hello: () => ({ t: "host", key: room.key }),
      text: onText,
      binary: (data) => { if (data[0] === wire.KEY) onKey(data); },
      state: (what, detail) => {
        if (what === "open") away = "";
        if (what === "retrying") {
          away = "reconnecting to the relay…";
          if (everIn) report();
        }
        if (what === "closed" && link) stop(everIn || (detail && detail.reason) ? `${L.closedWhy(detail)} The online game has ended.` : L.noRelay, true);
      },
    });
  }

  // A key from the relay first; then the room it opens, wherever the proxy
  // in front sends that room.
  function start(base, key, locator) {
    if (link) return;
    if (key && locator) {
      room = { key, locator };
      host(base);
      return;
    }
    link = L.connect(L.relayUrl(base, null), {
      hello: () => ({ t: "new" }),
      text: (msg) => {
        if (msg.t === "key" && typeof msg.key === "string" && typeof msg.room === "string") {
          const l = link;
          link = null;
          l.stop();
          room = { key: msg.key, locator: msg.room };
          report();
          host(base);
          return;
        }
        if (msg.t === "refused" || msg.t === "ended") {
          stop(String(msg.why), true);
          return "stop";
        }
      },
      binary: () => {},
      state: (what, detail) => {
        if (what === "retrying") link.stop(detail);
        if (what === "closed" && link) stop(detail && !detail.never ? L.closedWhy(detail) : L.noRelay, true);
      },
    }, 0);
  }

  return {
    // inject(code, own): a key into the game's queue (own: the host's);
    // report(state): to the page.
    attach: (hooks) => { program = hooks; },
    command(m) {
      if (m.op === "start") start(m.base, m.key, m.locator);
      else if (m.op === "end") {
        if (link && link.open && room && room.play) link.send({ t: "end" });
        else stop("The online game has ended.", true);
      } else if (m.op === "even") evenDelay = !!m.on;
      else if (m.op === "direct") directTrip = Number.isFinite(m.trip) && m.trip >= 0 ? m.trip : null;
      else if (m.op === "record" && room && m.packed instanceof Uint8Array && m.packed.length < wire.MAX_RECORD) {
        record = m.packed;
        sendRecord();
      }
      // The page's data channel: what it says to the relay, and the other
      // keyboard's keys that came over it.
      else if (m.op === "signal" && link && link.open) link.send(m.msg);
      else if (m.op === "key" && Number.isInteger(m.code) && !L.endsProgram(m.code, last)) program.inject(m.code, false);
    },
    picture(cells, columns, rows, header) {
      last = wire.makeView(columns, rows, header, cells);
      sendPicture();
    },
    beep(hz, seconds) {
      if (room && room.play && link && link.open) link.send(wire.beepMessage(hz, Math.round(seconds * 1000)));
    },
    // True when the host's own key is held back (as long as the other
    // player's keys take to get here); it joins the queue then.
    holdKey(code) {
      const trip = directTrip !== null ? directTrip : ping ? ping.roundTrip() : null;
      if (!evenDelay || !code || !(who && who.guest) || trip === null) return false;
      setTimeout(() => program.inject(code, true), trip / 2);
      return true;
    },
  };
})();
