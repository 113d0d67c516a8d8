// The host's side of an online match, in the program's worker beside the
// game: each picture's changed cells to the relay, the beeps, the other
// keyboard's keys into the game's key queue, and the even delay that holds
// the host's own keys back. The page's part (online.js) is the buttons and
// the links; it starts and ends this with `online` messages and hears how it
// goes from the state this reports.
"use strict";

const YardOnlineHost = (() => {
  let link = null;
  let last = null;   // the latest picture: { columns, rows, header, cells }
  let sent = null;   // the picture the relay has
  let evenDelay = false;
  let program = { inject() { return false; }, report() {} };

  function sendPicture(whole) {
    if (!last || !link || !link.open || !link.state.roomId) return;
    const out = YardOnlineLink.pictureMessage(whole ? null : sent, last);
    if (!out) return;  // nothing changed
    sent = last;
    link.send(out);
  }

  function report(extra = {}) {
    const s = link ? link.state : {};
    program.report({ roomId: s.roomId || null, who: s.who || null, rtt: s.rtt ?? null, note: s.note || "", ...extra });
  }

  function start(url) {
    if (link) return;
    const own = YardOnlineLink.connect(url, "host", {
      room: () => sendPicture(true),
      state: () => report(),
      signal: (msg) => program.report({ signal: msg }),
      binary: (data) => {
        if (data.length === 3 && data[0] === YardOnlineLink.KEY) program.inject(data[1] | (data[2] << 8), false);
      },
      end: (why) => {
        if (link !== own) return;
        link = null;
        sent = null;
        program.report({ roomId: null, who: null, rtt: null, note: "", ended: why });
      },
    });
    link = own;
  }

  return {
    // inject(code, own): a key into the game's queue (own: the host's);
    // report(state): to the page.
    attach: (hooks) => { program = hooks; },
    command(m) {
      if (m.op === "start") start(m.url);
      else if (m.op === "end" && link) link.sendText({ t: "end" });
      else if (m.op === "even") evenDelay = !!m.on;
      // The page's data channel: what it says to the relay, and the other
      // keyboard's keys that came over it.
      else if (m.op === "signal" && link) link.sendText(m.msg);
      else if (m.op === "key" && Number.isInteger(m.code)) program.inject(m.code, false);
    },
    picture(cells, columns, rows, header) {
      last = { columns, rows, header, cells };
      sendPicture(false);
    },
    beep(hz, seconds) {
      if (link && link.state.roomId) link.send(YardOnlineLink.beepMessage(hz, seconds));
    },
    // True when the host's own key is held back (as long as the other
    // player's keys take to get here); it joins the queue then.
    holdKey(code) {
      const s = link && link.state;
      if (!evenDelay || !code || !s || !(s.who && s.who.guest) || s.rtt === null) return false;
      setTimeout(() => program.inject(code, true), s.rtt / 2);
      return true;
    },
  };
})();
