// Rooms for playing from two places: the host's page runs the program and
// sends its pictures; one guest sends keys back; watchers only look. The relay
// passes messages on and decides nothing about the game. It is on the
// internet, so every message is checked (size, kind, the sender's role) and a
// bad one closes that connection only; every queue is bounded, and no one
// address holds more than its share.
//
// A relay keeps nothing that matters: a room is made again by its host's
// page from the host's key, so a restarted relay, or another one that the
// proxy sends the room to, takes the room's pages back as they reconnect.
// From the key (kept only by the host's page) come, one way each, the room's
// public locator, the play token and the watch token: a locator gives
// neither token, the watch token not the play token.
//
// A page connects to /relay?room=LOCATOR (or to /relay alone, to be given a
// key) and says who it is in its first message, so no secret is in the URL a
// proxy logs. Binary messages are the wire of site/wire.js. Texts are small
// JSON:
//   page to relay, first:  new | host {key} | play {token, seat} | watch {token}
//     (seat: the guest page's own random id, which takes its seat back)
//   relay to page:  key {key, room}, room {room, play, watch}, joined {role, note},
//     who {host, guest, guestAway, watchers, keysDropped}, pong {n, peer},
//     note {text}, ended {why, absent}, refused {why}, replaced {why},
//     away {why} (the relay stops: come back)
//   page to relay, later:  ping {n, rtt} (the relay answers; rtt is the
//     page's last round trip to it, passed to the other side as `peer`),
//     end (the host ends the room), leave (the guest gives up its seat)
// and for the players' own data channel (signal.mjs): ice {servers} to both
// players when the guest joins; rtc {type, sdp} or {candidate, mid, index}
// carried between them (the guest offers, the host answers); path {via:
// "direct" or "relay"} from the guest, who takes its pictures over the channel
// or from the relay again (then the whole screen).
import { createHash, randomBytes, timingSafeEqual } from "node:crypto";

import { WebSocket, WebSocketServer } from "ws";

import { MAX_SIGNAL, checkSignal, iceServers } from "./signal.mjs";
import "./site/wire.js";

export { WebSocket };
export const wire = globalThis.YardWire;
const { SCREEN, CHANGES, BEEP, KEY, RECORD } = wire;

export const MAX_MESSAGE = 64 * 1024;  // a whole screen is at most 4 KB, a match's record 18 KB
const MAX_TEXT = 256;
const TOKEN = /^[A-Za-z0-9_-]{22}$/;

const defaults = {
  delayMs: 0,
  maxRooms: 500,
  maxConnections: 4000,
  maxWatchers: 64,
  // What one client address may hold (IPv6 addresses by their /64).
  maxRoomsPerAddress: 8,
  maxConnectionsPerAddress: 160,
  // Proxies whose X-Forwarded-For names the client (its last address).
  trustedProxies: [],
  keysPerSecond: 100,   // more than any two hands
  textsPerSecond: 20,
  hostPicturesPerSecond: 60,  // a match shows 40 pictures a second
  behindBytes: 64 * 1024,  // queued for a page beyond this: it gets no more pictures...
  caughtUpBytes: 8 * 1024, // ...until it is down to this, then the whole screen
  maxQueuedBytes: 256 * 1024,  // past this, whatever the role, the connection is closed
  stalledMs: 60000,        // a page that falls behind and stays so this long is let go
  helloMs: 10000,          // to say who it is
  hostAwayMs: 60000,       // a room waits this long for its host's page to come back...
  firstPictureMs: 30000,   // ...or for its first picture
  seatHeldMs: 60000,       // the other keyboard waits this long for its player to come back
  heartbeatMs: 15000,
  origins: [],             // pages of other sites allowed to connect (the site's own always are)
  turn: null,              // { urls, secret, ttlSeconds } for the players' data channel (signal.mjs)
};

// Refills `rate()` a second up to `burst()`; take(cost) says whether there was
// that much.
function bucket(rate, burst) {
  let level = burst(), at = Date.now();
  return (cost = 1) => {
    const now = Date.now();
    level = Math.min(burst(), level + ((now - at) / 1000) * rate());
    at = now;
    if (level < cost) return false;
    level -= cost;
    return true;
  };
}
const fixed = (v) => () => v;

const text = (obj) => JSON.stringify(obj);

export function derive(label, key) {
  return createHash("sha256").update(`${label}:${key}`).digest().subarray(0, 16).toString("base64url");
}

const sameToken = (a, b) => typeof a === "string" && typeof b === "string" && a.length === b.length &&
  timingSafeEqual(Buffer.from(a), Buffer.from(b));

// The address a cap counts against.
function addressKey(address) {
  const a = String(address || "").replace(/^::ffff:/, "");
  if (!a.includes(":")) return a;
  // Expanded enough to take the first four groups of an IPv6 address.
  const [head, tail = ""] = a.split("::");
  const h = head ? head.split(":") : [], t = tail ? tail.split(":") : [];
  const groups = [...h, ...Array(Math.max(0, 8 - h.length - t.length)).fill("0"), ...t];
  return groups.slice(0, 4).map((g) => g.toLowerCase().replace(/^0+(?=.)/, "")).join(":") + "::/64";
}

export function clientAddress(req, trustedProxies) {
  const peer = String(req.socket.remoteAddress || "").replace(/^::ffff:/, "");
  const forwarded = req.headers["x-forwarded-for"];
  if (trustedProxies.includes(peer) && typeof forwarded === "string") {
    const last = forwarded.split(",").pop().trim();
    if (last) return last;
  }
  return peer;
}

export function attachRelay(server, options = {}) {
  const o = { ...defaults, ...options };
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE, perMessageDeflate: false, clientTracking: false });
  const rooms = new Map();
  const connections = new Set();
  const perAddress = new Map();  // address key -> { connections, rooms }
  const stats = { roomsMade: 0, refused: 0, badMessages: 0, keysDropped: 0, textsDropped: 0, expired: 0, tooSlow: 0,
    bytesOut: { host: 0, guest: 0, watcher: 0, none: 0 } };
  let nextId = 1;

  const share = (key) => {
    let s = perAddress.get(key);
    if (!s) perAddress.set(key, (s = { connections: 0, rooms: 0 }));
    return s;
  };
  const unshare = (key) => {
    const s = perAddress.get(key);
    if (s && s.connections === 0 && s.rooms === 0) perAddress.delete(key);
  };

  function refuseUpgrade(socket, code, why) {
    socket.end(`HTTP/1.1 ${code}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n${why}\n`);
  }

  // Null when a page from this origin may connect, else what was refused.
  function originRefused(req) {
    const origin = req.headers.origin;
    // Browsers always say where a page is from; other programs may say nothing.
    if (origin === undefined || o.origins.includes(origin)) return null;
    try {
      const u = new URL(origin);
      if ((u.protocol === "http:" || u.protocol === "https:") && u.host === req.headers.host) return null;
    } catch {
      // as refused
    }
    return `The relay refused this page: it is from ${String(origin).slice(0, 80)}, but the relay was reached as ` +
      `${String(req.headers.host || "no host").slice(0, 80)}. A proxy in front of it must pass the Host header ` +
      "with its port (nginx: proxy_set_header Host $http_host).";
  }

  server.on("upgrade", (req, socket, head) => {
    socket.on("error", () => socket.destroy());
    let url;
    try {
      url = new URL(req.url, "http://x");
    } catch {
      return refuseUpgrade(socket, "400 Bad Request", "Bad request");
    }
    if (url.pathname !== "/relay") return refuseUpgrade(socket, "404 Not Found", "Not found");
    const locator = url.searchParams.get("room");
    if (locator !== null && !TOKEN.test(locator)) return refuseUpgrade(socket, "400 Bad Request", "Not a room");
    const address = addressKey(clientAddress(req, o.trustedProxies));
    const mine = perAddress.get(address);
    if (connections.size >= o.maxConnections || (mine && mine.connections >= o.maxConnectionsPerAddress)) {
      stats.refused++;
      return refuseUpgrade(socket, "503 Service Unavailable", "The relay is full; try again later");
    }
    const refusedOrigin = originRefused(req);
    // Accepted, to say why: a page learns nothing of a refused upgrade.
    wss.handleUpgrade(req, socket, head, (ws) => open(ws, locator, address, refusedOrigin));
  });

  function queued(conn) {
    return conn.ws.bufferedAmount + conn.delayed;
  }

  function send(conn, data) {
    if (conn.ws.readyState !== WebSocket.OPEN) return;
    const size = typeof data === "string" ? Buffer.byteLength(data) : data.length;
    if (queued(conn) + size > o.maxQueuedBytes) {
      stats.tooSlow++;
      conn.ws.terminate();
      return;
    }
    stats.bytesOut[conn.role] += size;
    if (o.delayMs && (conn.role === "guest" || conn.role === "watcher")) {
      conn.delayed += size;
      setTimeout(() => {
        conn.delayed -= size;
        if (conn.ws.readyState === WebSocket.OPEN) conn.ws.send(data);
      }, o.delayMs);
    } else {
      conn.ws.send(data);
    }
  }

  // A picture goes only to a page that keeps up; one that falls behind is
  // sent the whole screen once it has caught up.
  function sendPicture(conn, data) {
    if (!conn.behind && queued(conn) > o.behindBytes) {
      conn.behind = true;
      conn.behindSince = Date.now();
    }
    if (!conn.behind) send(conn, data);
  }

  function close(conn, code, why) {
    if (conn.ws.readyState === WebSocket.OPEN) conn.ws.close(code, why.slice(0, 120));
  }

  // After what was queued for it.
  function closeAfter(conn, code, why) {
    setTimeout(() => close(conn, code, why), o.delayMs);
  }

  function members(room) {
    return [room.host, room.guest, ...room.watchers].filter(Boolean);
  }

  function tellWho(room) {
    const who = text({ t: "who", host: !!room.host, guest: !!room.guest, guestAway: !room.guest && room.seatHeldUntil > Date.now(),
      watchers: room.watchers.size, keysDropped: room.keysDropped });
    for (const c of members(room)) send(c, who);
  }

  function endRoom(room, why) {
    if (rooms.get(room.id) !== room) return;
    rooms.delete(room.id);
    clearTimeout(room.tellDropped);
    const owner = share(room.address);
    owner.rooms--;
    unshare(room.address);
    const msg = text({ t: "ended", why });
    for (const c of members(room)) {
      send(c, msg);
      c.room = null;
      closeAfter(c, 1000, "ended");
    }
  }

  function open(ws, locator, address, refusedOrigin) {
    const conn = {
      ws, id: nextId++, role: "none", room: null, locator, address, delayed: 0, behind: false, behindSince: 0,
      ping: null, pongOwed: 0, rtt: null, seat: null,
      texts: bucket(fixed(o.textsPerSecond), fixed(o.textsPerSecond * 2)),
      keys: bucket(fixed(o.keysPerSecond), fixed(o.keysPerSecond / 5)),
      hello: setTimeout(() => close(conn, 1008, "said nothing"), o.helloMs),
    };
    // Changes are never larger than their screen, so this bounds a host's
    // bytes too: at most this many screens' worth a second.
    conn.pictures = bucket(fixed(o.hostPicturesPerSecond), fixed(o.hostPicturesPerSecond * 2));
    connections.add(conn);
    share(address).connections++;
    ws.on("error", () => ws.terminate());
    ws.on("pong", (data) => {
      // Only an answer to the relay's own ping shows the page is there.
      if (conn.ping && data.length === conn.ping.length && timingSafeEqual(data, conn.ping)) {
        conn.ping = null;
        conn.pongOwed = 0;
      }
    });
    ws.on("close", () => left(conn));
    ws.on("message", (data, binary) => {
      if (o.delayMs && (conn.role === "guest" || conn.role === "watcher")) setTimeout(() => receive(conn, data, binary), o.delayMs);
      else receive(conn, data, binary);
    });
    if (refusedOrigin) {
      stats.refused++;
      send(conn, text({ t: "refused", why: refusedOrigin }));
      close(conn, 1008, "another site");
    }
  }

  function refuse(conn, why) {
    stats.refused++;
    send(conn, text({ t: "refused", why }));
    close(conn, 1013, "refused");
  }

  function hello(conn, msg) {
    clearTimeout(conn.hello);
    conn.hello = null;
    if (msg.t === "new") {
      const key = randomBytes(16).toString("base64url");
      send(conn, text({ t: "key", key, room: derive("room", key) }));
      close(conn, 1000, "a key");
      return;
    }
    const room = conn.locator ? rooms.get(conn.locator) : undefined;
    if (msg.t === "host") {
      if (!TOKEN.test(msg.key ?? "") || !conn.locator || !sameToken(derive("room", msg.key), conn.locator)) {
        return bad(conn, "not the key of this room");
      }
      return seatHost(conn, room, msg.key);
    }
    if (msg.t !== "play" && msg.t !== "watch") return bad(conn, "an unknown first message");
    if (!TOKEN.test(msg.token ?? "")) return bad(conn, "not a token");
    if (!room) {
      // Perhaps its host's page is on its way back (a relay restarted, or
      // another took the room): the page decides whether to ask again.
      send(conn, text({ t: "ended", absent: true, why: "There is no such game: it has ended, or the link is not whole." }));
      closeAfter(conn, 1000, "no room");
      return;
    }
    const asPlayer = msg.t === "play";
    if (!sameToken(msg.token, asPlayer ? room.play : room.watch)) {
      return refuse(conn, "This link's key is not this game's: ask the host for the link again.");
    }
    let note = "";
    if (asPlayer) {
      if (!TOKEN.test(msg.seat ?? "")) return bad(conn, "not a seat");
      const ours = msg.seat === room.seat;
      if (room.guest && ours) {
        // The same player back on a new connection: the old one is dead or
        // about to be.
        const old = room.guest;
        room.guest = null;
        old.room = null;
        send(old, text({ t: "replaced", why: "This game's other keyboard went on in another tab or window." }));
        closeAfter(old, 4000, "replaced");
      }
      if (!room.guest && (ours || !room.seat || room.seatHeldUntil <= Date.now())) {
        conn.role = "guest";
        conn.seat = msg.seat;
        room.guest = conn;
        room.seat = msg.seat;
        room.seatHeldUntil = 0;
      } else {
        note = room.guest ? "Someone else has the other keyboard: you are watching."
          : "The other keyboard is kept for its player, who is coming back: you are watching.";
      }
    }
    if (conn.role !== "guest") {
      if (room.watchers.size >= o.maxWatchers) return refuse(conn, `This game has as many watchers as it takes (${o.maxWatchers}).`);
      conn.role = "watcher";
      room.watchers.add(conn);
    }
    conn.room = room;
    send(conn, text({ t: "joined", role: conn.role, note }));
    if (room.view) send(conn, wire.screenMessage(room.view));
    if (conn.role === "guest") for (const c of [room.host, conn]) if (c) send(c, text({ t: "ice", servers: iceServers(o.turn) }));
    tellWho(room);
  }

  function seatHost(conn, room, key) {
    if (room && room.host) {
      // The host's page again (a reload, or a connection that died quietly).
      const old = room.host;
      room.host = null;
      old.room = null;
      send(old, text({ t: "replaced", why: "This game's host went on in another tab or window." }));
      closeAfter(old, 4000, "replaced");
    }
    if (!room) {
      const mine = share(conn.address);
      if (rooms.size >= o.maxRooms) return refuse(conn, `This relay holds as many games as it can (${o.maxRooms}); try again later.`);
      if (mine.rooms >= o.maxRoomsPerAddress) return refuse(conn, `This address already hosts as many games as one may (${o.maxRoomsPerAddress}).`);
      mine.rooms++;
      room = {
        id: conn.locator, address: conn.address, host: null, guest: null, watchers: new Set(), view: null, keysDropped: 0,
        play: derive("play", key), watch: derive("watch", derive("play", key)), seat: null, seatHeldUntil: 0,
        hostAwaySince: 0, madeAt: Date.now(), tellDropped: null,
      };
      rooms.set(room.id, room);
      stats.roomsMade++;
    }
    conn.role = "host";
    conn.room = room;
    room.host = conn;
    room.hostAwaySince = 0;
    send(conn, text({ t: "room", room: room.id, play: room.play, watch: room.watch }));
    tellWho(room);
  }

  function left(conn) {
    clearTimeout(conn.hello);
    connections.delete(conn);
    share(conn.address).connections--;
    unshare(conn.address);
    const room = conn.room;
    if (!room) return;
    conn.room = null;
    if (conn === room.host) {
      room.host = null;
      room.hostAwaySince = Date.now();
    } else if (room.guest === conn) {
      room.guest = null;
      room.seatHeldUntil = Date.now() + o.seatHeldMs;
    }
    room.watchers.delete(conn);
    tellWho(room);
  }

  function bad(conn, why) {
    stats.badMessages++;
    close(conn, 1008, why);
  }

  function receive(conn, data, binary) {
    if (conn.ws.readyState !== WebSocket.OPEN) return;
    if (!binary) return receiveText(conn, data);
    const room = conn.room;
    if (!room) return bad(conn, "a picture or a key before saying who it is");
    if (conn.role === "host") {
      if (!conn.pictures()) return bad(conn, "too many pictures");
      const r = data.length && (data[0] === SCREEN || data[0] === CHANGES) ? wire.read(room.view, data) : wire.read(null, data);
      if (r.why) return bad(conn, r.why);
      if (r.kind === KEY) return bad(conn, "a message a host does not send");
      if (r.kind === BEEP) {
        for (const c of members(room)) if (c !== conn && !c.behind) send(c, data);
        return;
      }
      // Once a match: even a page that fell behind is sent it.
      if (r.kind === RECORD) {
        for (const c of members(room)) if (c !== conn) send(c, data);
        return;
      }
      room.view = r.view;
      // The busiest path of all: no array made for it.
      if (room.guest && !room.guest.direct) sendPicture(room.guest, data);
      for (const c of room.watchers) sendPicture(c, data);
      return;
    }
    if (conn.role !== "guest") return bad(conn, "a watcher sends nothing but pings");
    if (data.length === 0 || data[0] !== KEY) return bad(conn, "a message a guest does not send");
    if (wire.readKey(data) === null) return bad(conn, "not a key");
    if (!conn.keys()) {
      room.keysDropped++;
      stats.keysDropped++;
      // Told once the flood is over, not once per key.
      if (!room.tellDropped) room.tellDropped = setTimeout(() => { room.tellDropped = null; if (rooms.get(room.id) === room) tellWho(room); }, 1000);
      return;
    }
    if (room.host) send(room.host, data);
  }

  function receiveText(conn, data) {
    if (data.length > (conn.role === "host" || conn.role === "guest" ? MAX_SIGNAL : MAX_TEXT)) return bad(conn, "a long text");
    let msg;
    try {
      msg = JSON.parse(data.toString("utf8"));
    } catch {
      return bad(conn, "not JSON");
    }
    if (!msg || typeof msg !== "object") return bad(conn, "not a message");
    if (msg.t !== "rtc" && data.length > MAX_TEXT) return bad(conn, "a long text");
    if (conn.hello) return hello(conn, msg);
    const room = conn.room;
    if (!room) return;
    // The end of a game is never dropped; other texts beyond the rate are.
    if (msg.t === "end") {
      if (conn.role !== "host") return bad(conn, "only the host ends a game");
      endRoom(room, "The host ended the game.");
      return;
    }
    if (!conn.texts()) {
      stats.textsDropped++;
      return;
    }
    switch (msg.t) {
      case "ping": {
        if (!Number.isSafeInteger(msg.n) || msg.n < 0) return bad(conn, "a bad ping");
        if (Number.isFinite(msg.rtt) && msg.rtt >= 0 && msg.rtt < 600000) conn.rtt = msg.rtt;
        // The other side of the keys: the guest for the host, the host for everyone else.
        const other = conn.role === "host" ? room.guest : room.host;
        send(conn, text({ t: "pong", n: msg.n, peer: other ? other.rtt : null }));
        return;
      }
      case "rtc": {
        const r = checkSignal(msg, conn.role);
        if (r.why) return bad(conn, r.why);
        const to = conn.role === "host" ? room.guest : room.host;
        if (to) send(to, text(r.msg));
        return;
      }
      case "path":
        // The guest takes its pictures over the data channel, or from us again.
        if (conn.role !== "guest" || (msg.via !== "direct" && msg.via !== "relay")) return bad(conn, "a bad path");
        conn.direct = msg.via === "direct";
        if (!conn.direct && room.view && !conn.behind) send(conn, wire.screenMessage(room.view));
        return;
      case "leave":
        if (conn.role !== "guest") return bad(conn, "only the guest leaves its seat");
        room.guest = null;
        room.seat = null;
        room.seatHeldUntil = 0;
        conn.room = null;
        send(conn, text({ t: "ended", why: "You left the online game." }));
        closeAfter(conn, 1000, "left");
        for (const c of members(room)) send(c, text({ t: "note", text: "The other player left the online game." }));
        tellWho(room);
        return;
      default:
        return bad(conn, "an unknown message");
    }
  }

  // Pages that fell behind get the whole screen once they have taken what was
  // queued; one that stays behind is let go. Rooms no one hosts any more, or
  // that never showed a picture, end.
  const sweep = setInterval(() => {
    const now = Date.now();
    for (const c of connections) {
      if (!c.behind) continue;
      if (queued(c) <= o.caughtUpBytes) {
        c.behind = false;
        if (c.room && c.room.view) send(c, wire.screenMessage(c.room.view));
      } else if (now - c.behindSince > o.stalledMs) {
        stats.tooSlow++;
        c.ws.terminate();
      }
    }
    for (const room of rooms.values()) {
      if (room.hostAwaySince && now - room.hostAwaySince > o.hostAwayMs) {
        stats.expired++;
        endRoom(room, "The host has left: the game has ended.");
      } else if (!room.view && now - room.madeAt > o.firstPictureMs) {
        stats.expired++;
        endRoom(room, "The host's page showed nothing: the game has ended.");
      } else if (room.seatHeldUntil && room.seatHeldUntil <= now) {
        room.seatHeldUntil = 0;
        tellWho(room);
      }
    }
  }, Math.max(10, Math.min(100, o.hostAwayMs, o.firstPictureMs)));
  const heartbeat = setInterval(() => {
    for (const c of connections) {
      if (c.ping && ++c.pongOwed >= 2) {
        c.ws.terminate();
        continue;
      }
      if (!c.ping) c.ping = randomBytes(8);
      c.ws.ping(c.ping);
    }
  }, o.heartbeatMs);
  sweep.unref();
  heartbeat.unref();
  server.on("close", () => {
    clearInterval(sweep);
    clearInterval(heartbeat);
  });

  return {
    stats: () => {
      let behind = 0, largestQueue = 0;
      // What the live connections' sockets wrote, framing included, by role.
      const socketBytesOut = { host: 0, guest: 0, watcher: 0, none: 0 };
      for (const c of connections) {
        if (c.behind) behind++;
        largestQueue = Math.max(largestQueue, queued(c));
        socketBytesOut[c.role] += c.ws._socket ? c.ws._socket.bytesWritten : 0;
      }
      return { ...stats, bytesOut: { ...stats.bytesOut }, rooms: rooms.size, connections: connections.size, addresses: perAddress.size, behind, largestQueue, socketBytesOut };
    },
    // The relay stops, to start again (or for another to take its rooms): every
    // page is told, and comes back by itself; the host's page makes its room
    // again.
    close(why) {
      const msg = text({ t: "away", why });
      for (const c of connections) {
        send(c, msg);
        closeAfter(c, 1012, "restarting");
      }
      clearInterval(sweep);
      clearInterval(heartbeat);
    },
  };
}
