// Pictures and keys between the host's page and the guest's page over a data
// channel that neither orders nor repeats (a lost message stays lost, a late
// one may overtake). Each picture message brings the guest from a picture it
// has said it holds, so any one that arrives is enough; keys repeat until the
// host says it took them. The relay's WebSocket carries the same match where
// no channel opens, and always carries it to watchers.
//
// Views and pictures are the relay's wire's (wire.js, loaded first).
// Messages, numbers u32 LE:
//   16 picture  host to guest [16, number, from, keys taken, body]
//               body is a picture message of the wire: a whole screen
//               (from is 0), or the changes from picture `from`
//   17 keys     guest to host [17, newest picture held, first key's number,
//               count, codes (u16 LE)...]; a count of 0 only says which
//               picture the guest holds
//   18 taken    host to guest [18, keys taken]
// Pictures and keys are numbered from 1.
//
// Loaded as a script by the pages and imported by Node's tests.
"use strict";

(function (root) {
  const { SCREEN, MAX_KEY, pictureMessage, readPicture } = root.YardWire;
  const PICTURE = 16, KEYS = 17, TAKEN = 18;
  const PICTURE_HEADER = 13, KEYS_HEADER = 10;
  const MAX_PENDING = 64;   // over a second of the fastest hands
  const KEEP = 40;          // a second of pictures: an older acknowledgement means the whole screen
  const KEYS_PER_SECOND = 100, KEY_BURST = 20;  // as the relay lets through: more than any two hands

  const u32 = (d, at) => (d[at] | (d[at + 1] << 8) | (d[at + 2] << 16)) + d[at + 3] * 0x1000000;
  const putU32 = (out, at, v) => { out[at] = v & 0xff; out[at + 1] = (v >>> 8) & 0xff; out[at + 2] = (v >>> 16) & 0xff; out[at + 3] = (v >>> 24) & 0xff; };
  const u16 = (d, at) => d[at] | (d[at + 1] << 8);

  const sameView = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
  // Oldest first: a Map keeps its keys in the order they were set.
  function forgetOldest(kept, keep) {
    for (const n of kept.keys()) {
      if (kept.size <= keep) break;
      kept.delete(n);
    }
  }

  // The body that turns view `before` into `now`. One that shows what
  // `before` showed is still a message (changes with no runs): the guest
  // acknowledges every picture it is sent.
  const body = (before, now) => pictureMessage(before, now, true);

  // The view `data` (a body at `from`) makes of `before`, or null when it is
  // no good. `before` is left as it was: the guest keeps it as the base of
  // pictures still on their way.
  function apply(before, data, from) {
    const r = readPicture(before ? before.slice() : null, data.subarray(from));
    return r.why ? null : r.view;
  }

  // The host's end: the pictures the guest may still hold, the newest it said
  // it holds, and the guest's keys taken so far.
  function host({ keep = KEEP, resendMs = 50 } = {}) {
    const kept = new Map();   // number -> view, oldest first
    const firstSent = new Map();  // number -> when it first went
    let newest = 0, held = 0, taken = 0, sentAt = -Infinity, roundTrip = null;
    let allowance = KEY_BURST, allowedAt = 0;

    function message(number, now) {
      const base = held && kept.has(held) && held !== number ? held : 0;
      const b = body(base ? kept.get(base) : null, kept.get(number));
      const out = new Uint8Array(PICTURE_HEADER + b.length);
      out[0] = PICTURE;
      putU32(out, 1, number);
      putU32(out, 5, b[0] === SCREEN ? 0 : base);
      putU32(out, 9, taken);
      out.set(b, PICTURE_HEADER);
      sentAt = now;
      return out;
    }

    return {
      // The message for a new picture, or null when it shows what the last did.
      picture(view, now = 0) {
        if (newest && sameView(kept.get(newest), view)) return null;
        kept.set(++newest, Uint8Array.from(view));
        firstSent.set(newest, now);
        forgetOldest(kept, keep);
        forgetOldest(firstSent, keep);
        return message(newest, now);
      },
      // The newest picture again when the guest has not said it holds it
      // (the last one may have been lost, and the screen may not change again).
      due(now) {
        return newest && held < newest && now - sentAt >= resendMs ? message(newest, now) : null;
      },
      // A guest's message: the keys to take, in order, each once, and the
      // answer to send (null when it brought no keys). Keys faster than a
      // person types wait: left untaken, the guest sends them again.
      receive(data, now = 0) {
        if (data.length < KEYS_HEADER || data[0] !== KEYS) return { keys: [], reply: null };
        const count = data[9];
        if (count > MAX_PENDING || data.length !== KEYS_HEADER + count * 2) return { keys: [], reply: null };
        const holds = u32(data, 1);
        if (holds > held && kept.has(holds)) {
          // The guest answers each picture as it comes: the channel's round trip.
          if (firstSent.has(holds)) roundTrip = now - firstSent.get(holds);
          held = holds;
          for (const n of kept.keys()) if (n < held) kept.delete(n);
          for (const n of firstSent.keys()) if (n < held) firstSent.delete(n);
        }
        const keys = [];
        const first = u32(data, 5);
        allowance = Math.min(KEY_BURST, allowance + (Math.max(0, now - allowedAt) / 1000) * KEYS_PER_SECOND);
        allowedAt = now;
        for (let i = 0; i < count; i++) {
          const code = u16(data, KEYS_HEADER + i * 2);
          if (first + i !== taken + 1) continue;  // taken before, or a gap that cannot be filled yet
          if (code < 1 || code > MAX_KEY || allowance < 1) break;
          allowance--;
          keys.push(code);
          taken++;
        }
        if (!count) return { keys, reply: null };
        const reply = new Uint8Array(5);
        reply[0] = TAKEN;
        putU32(reply, 1, taken);
        return { keys, reply };
      },
      get held() { return held; },
      get newest() { return newest; },
      // The latest round trip in ms, or null before the guest answered one.
      get roundTrip() { return roundTrip; },
    };
  }

  // The guest's end: the pictures it holds (any may be the host's next base),
  // the newest shown, and its keys not yet taken.
  function guest({ keep = KEEP, repeatMs = 30 } = {}) {
    const kept = new Map();
    let shown = 0, nextKey = 1, sentAt = -Infinity;
    let pending = [];   // codes numbered nextKey - pending.length ...

    function message(now) {
      const out = new Uint8Array(KEYS_HEADER + pending.length * 2);
      out[0] = KEYS;
      putU32(out, 1, shown);
      putU32(out, 5, nextKey - pending.length);
      out[9] = pending.length;
      pending.forEach((code, i) => { out[KEYS_HEADER + i * 2] = code & 0xff; out[KEYS_HEADER + i * 2 + 1] = code >> 8; });
      sentAt = now;
      return out;
    }

    function takenUpTo(n) {
      const first = nextKey - pending.length;
      if (n >= first) pending = pending.slice(Math.min(pending.length, n - first + 1));
    }

    return {
      // A host's message: { view } to show (null when it shows nothing new) and
      // the message to answer with (null when there is nothing to say).
      receive(data, now = 0) {
        if (data[0] === TAKEN && data.length === 5) {
          takenUpTo(u32(data, 1));
          return { view: null, reply: null };
        }
        if (data[0] !== PICTURE || data.length <= PICTURE_HEADER) return { view: null, reply: null };
        takenUpTo(u32(data, 9));
        const number = u32(data, 1), from = u32(data, 5);
        // Late, or the newest again: the host may not know it arrived.
        if (number <= shown) return { view: null, reply: message(now) };
        if (from && !kept.has(from)) return { view: null, reply: message(now) };
        const view = apply(from ? kept.get(from) : null, data, PICTURE_HEADER);
        if (!view) return { view: null, reply: null };
        kept.set(number, view);
        shown = number;
        forgetOldest(kept, keep);
        return { view, reply: message(now) };
      },
      // A key typed: the message that carries it and every one not yet taken,
      // or null when that many wait already (the oldest are kept, not lost).
      key(code, now = 0) {
        if (pending.length >= MAX_PENDING) return null;
        pending.push(code);
        nextKey++;
        return message(now);
      },
      // The keys not yet taken again, once each `repeatMs`.
      due(now) {
        return pending.length && now - sentAt >= repeatMs ? message(now) : null;
      },
      // What has not been taken, for a page that goes back to the relay.
      untaken() {
        const keys = pending;
        pending = [];
        return keys;
      },
      get shown() { return shown; },
    };
  }

  // --- the channel itself, in a page ------------------------------------

  const OPEN_MS = 5000;   // no channel by then: the match stays on the relay
  const TICK_MS = 10;
  // A guest whose channel failed or closed tries again after a while, less
  // often each time: networks change under a match (a phone leaves Wi-Fi),
  // and one that never lets datagrams through costs a try a minute at most.
  const RETRY_MS = 5000, RETRY_MAX_MS = 60000;

  // The data channel of a host's or a guest's page, made through the relay's
  // texts (`sendText`). `link` is what the page gives it:
  //   sendText(obj)       a text to the relay
  //   inject(code)        the host: a guest's key into the key queue
  //   show(view)          the guest: a picture to draw
  //   sendKey(code)       the guest: a key over the relay
  //   changed()           the path changed (the page shows `path()`)
  // Where RTCPeerConnection is missing nothing changes: the relay carries all.
  function channel(role, link) {
    let pc = null, dc = null, end = null, timer = 0, tick = 0, servers = [];
    let retry = 0, retries = 0;  // the guest's next try, and how many failed in a row
    let state = "relay", why = "";
    let latest = null;  // the host's newest view, for a channel that opens later
    let early = [];     // candidates before the other's description

    function setState(s, reason = "") {
      if (s === state && reason === why) return;
      state = s;
      why = reason;
      if (role === "guest") link.sendText({ t: "path", via: s === "direct" ? "direct" : "relay" });
      link.changed();
    }

    function close(reason) {
      clearTimeout(timer);
      clearInterval(tick);
      const wasDirect = state === "direct";
      if (dc) dc.onclose = dc.onmessage = dc.onopen = null;
      if (pc) pc.close();
      pc = dc = null;
      early = [];
      if (role === "guest" && end) {
        // What the host may not have taken goes the reliable way.
        for (const code of end.untaken()) link.sendKey(code);
      }
      end = null;
      if (wasDirect || reason) setState("relay", reason);
      if (role === "guest" && reason) again();
    }

    function again() {
      clearTimeout(retry);
      const wait = Math.min(RETRY_MAX_MS, RETRY_MS * 2 ** retries++);
      retry = setTimeout(() => { offer().catch(failed); }, wait);
    }

    const failed = (e) => close(`no direct channel (${e && e.message ? e.message : e})`);

    // The guest opens the channel: its offer, through the relay.
    async function offer() {
      const own = peer();
      wire(own.createDataChannel("yard", { ordered: false, maxRetransmits: 0 }));
      await own.setLocalDescription(await own.createOffer());
      if (own === pc) link.sendText({ t: "rtc", type: "offer", sdp: own.localDescription.sdp });
    }

    function wire(channel) {
      dc = channel;
      dc.binaryType = "arraybuffer";
      dc.onopen = () => {
        clearTimeout(timer);
        retries = 0;
        end = role === "host" ? host() : guest();
        setState("direct");
        if (role === "host" && latest) send(end.picture(latest, performance.now()));
        if (role === "guest") send(end.due(performance.now()) || Uint8Array.of(KEYS, 0, 0, 0, 0, 1, 0, 0, 0, 0));
        tick = setInterval(() => send(end && end.due(performance.now())), TICK_MS);
      };
      dc.onclose = () => close("the direct channel closed");
      dc.onmessage = (e) => {
        if (!end || !(e.data instanceof ArrayBuffer)) return;
        const data = new Uint8Array(e.data);
        if (role === "host") {
          const r = end.receive(data, performance.now());
          for (const code of r.keys) link.inject(code);
          send(r.reply);
        } else {
          const r = end.receive(data, performance.now());
          if (r.view) link.show(r.view);
          send(r.reply);
        }
      };
    }

    function send(data) {
      if (data && dc && dc.readyState === "open") {
        try {
          dc.send(data);
        } catch {
          // A full send queue loses the message as the network would.
        }
      }
    }

    function peer() {
      close("");
      pc = new RTCPeerConnection({ iceServers: servers });
      pc.onicecandidate = (e) => {
        if (e.candidate && e.candidate.candidate) {
          link.sendText({ t: "rtc", candidate: e.candidate.candidate, mid: e.candidate.sdpMid ?? undefined, index: e.candidate.sdpMLineIndex ?? undefined });
        }
      };
      const own = pc;
      pc.onconnectionstatechange = () => {
        if (own === pc && (own.connectionState === "failed" || own.connectionState === "closed")) close("the direct channel failed");
      };
      timer = setTimeout(() => {
        if (own === pc && state !== "direct") close("no direct channel could be opened");
      }, OPEN_MS);
      return pc;
    }

    async function described(desc) {
      await pc.setRemoteDescription(desc);
      for (const c of early) await pc.addIceCandidate(c);
      early = [];
    }

    async function onText(msg) {
      if (typeof RTCPeerConnection !== "function") return;
      try {
        if (msg.t === "ice") {
          servers = Array.isArray(msg.servers) ? msg.servers : [];
          if (role !== "guest") return;
          clearTimeout(retry);
          retries = 0;
          await offer();
        } else if (msg.type === "offer" && role === "host") {
          const own = peer();
          own.ondatachannel = (e) => { if (own === pc) wire(e.channel); };
          await described({ type: "offer", sdp: msg.sdp });
          await own.setLocalDescription(await own.createAnswer());
          if (own === pc) link.sendText({ t: "rtc", type: "answer", sdp: own.localDescription.sdp });
        } else if (msg.type === "answer" && role === "guest" && pc) {
          await described({ type: "answer", sdp: msg.sdp });
        } else if (typeof msg.candidate === "string" && pc) {
          const c = { candidate: msg.candidate, sdpMid: msg.mid, sdpMLineIndex: msg.index };
          if (pc.remoteDescription) await pc.addIceCandidate(c);
          else early.push(c);
        }
      } catch (e) {
        failed(e);
      }
    }

    return {
      onText,
      // The host's newest picture; true when the guest has it over the channel.
      picture(view) {
        latest = view;
        if (role === "host" && end && state === "direct") send(end.picture(view, performance.now()));
      },
      // The guest's key; false when the relay must carry it.
      key(code) {
        if (role !== "guest" || !end || state !== "direct") return false;
        const m = end.key(code, performance.now());
        if (!m) {
          // Nothing taken for a long while: the waiting keys, then this one,
          // go the reliable way, in order.
          close("the direct channel stopped taking keys");
          return false;
        }
        send(m);
        return true;
      },
      // The guest has gone, or the page leaves the online game.
      close: () => {
        clearTimeout(retry);
        close("");
      },
      path: () => state,
      why: () => why,
      // The host's: the round trip over the channel, while it carries the match.
      roundTrip: () => (end && state === "direct" && role === "host" ? end.roundTrip : null),
    };
  }

  root.YardDatagram = Object.freeze({ PICTURE, KEYS, TAKEN, host, guest, body, apply, channel });
})(globalThis);
