// Rooms for playing from two places: the host's page runs the program and
// sends its pictures; one guest sends keys back; watchers only look. The relay
// passes messages on and decides nothing about the game. It is on the
// internet, so every message is checked (size, kind, the sender's role) and a
// bad one closes that connection only; every queue is bounded.
//
// A page connects to /relay?new (the host), /relay?play=ROOM or
// /relay?watch=ROOM. Pictures and keys are binary:
//   1 whole screen  [1, columns, rows, flags, cursor row, cursor column, cursor colour, cells...]
//   2 changed cells [2, flags, cursor row, cursor column, cursor colour, runs...]
//                   a run is [first cell (u16 LE), count (1..255), cells...]
//   3 beep          [3, pitch in Hz (u16 LE), length in ms (u16 LE)]
//   4 key           [4, code (u16 LE)]   guest to host
// flags: 1 the cursor shows, 2 insert-mode cursor, 4 the graphics screen; a
// cell is two bytes, glyph then colour. Everything else is a small JSON text:
//   relay to page: room {id}, joined {role, note}, who {guest, watchers,
//     keysDropped}, ended {why}, refused {why}, ping/pong as below
//   page to relay: ping {n} and pong {n, to} (the round trip between the host
//     and each other page, carried through), end (the host ends the room)
// and for the players' own data channel (signal.mjs): ice {servers} to both
// players when the guest joins; rtc {type, sdp} or {candidate, mid, index}
// carried between them (the guest offers, the host answers); path {via:
// "direct" or "relay"} from the guest, who takes its pictures over the channel
// or from the relay again (then the whole screen).
import { randomBytes } from "node:crypto";

import { WebSocket, WebSocketServer } from "ws";

import { MAX_SIGNAL, checkSignal, iceServers } from "./signal.mjs";

export { WebSocket };

export const PICTURE = 1, CHANGES = 2, BEEP = 3, KEY = 4;
const FULL_HEADER = 7, CHANGES_HEADER = 5, RUN_HEADER = 3;
export const MAX_MESSAGE = 64 * 1024;  // a whole screen is at most 4 KB
const MAX_TEXT = 256;
const MAX_COLUMNS = 80, MAX_ROWS = 25;

const defaults = {
  delayMs: 0,
  maxRooms: 500,
  maxConnections: 4000,
  maxWatchers: 64,
  keysPerSecond: 100,   // more than any two hands
  textsPerSecond: 20,
  hostMessagesPerSecond: 400,  // a match shows 40 pictures a second
  hostBytesPerSecond: 1 << 20,
  behindBytes: 64 * 1024,  // queued for a page beyond this: it gets no more pictures...
  caughtUpBytes: 8 * 1024, // ...until it is down to this, then the whole screen
  stalledMs: 60000,        // a page that takes nothing for this long is let go
  heartbeatMs: 15000,
  origins: [],             // pages of other sites allowed to connect (the site's own always are)
  turn: null,              // { urls, secret, ttlSeconds } for the players' data channel (signal.mjs)
};

// Refills `rate` a second up to `burst`; take() says whether there was one.
function bucket(rate, burst = rate) {
  let level = burst, at = Date.now();
  return (cost = 1) => {
    const now = Date.now();
    level = Math.min(burst, level + ((now - at) / 1000) * rate);
    at = now;
    if (level < cost) return false;
    level -= cost;
    return true;
  };
}

const text = (obj) => JSON.stringify(obj);

// Checks a picture message against the room's screen and applies it to the
// copy the relay keeps (for pages that join or fall behind). The reason it is
// refused, or null.
function applyPicture(room, data) {
  if (data[0] === PICTURE) {
    if (data.length < FULL_HEADER) return "a short picture";
    const [, columns, rows, flags, row, col] = data;
    if (columns < 1 || columns > MAX_COLUMNS || rows < 1 || rows > MAX_ROWS) return "a picture of a bad size";
    if (data.length !== FULL_HEADER + columns * rows * 2) return "a picture of the wrong length";
    if (flags > 7 || row < 1 || row > rows || col < 1 || col > columns) return "a bad cursor";
    room.screen = { columns, rows, header: Buffer.from(data.subarray(3, FULL_HEADER)), cells: Buffer.from(data.subarray(FULL_HEADER)) };
    return null;
  }
  const screen = room.screen;
  if (!screen) return "changes before a whole picture";
  if (data.length < CHANGES_HEADER) return "short changes";
  const [, flags, row, col] = data;
  if (flags > 7 || row < 1 || row > screen.rows || col < 1 || col > screen.columns) return "a bad cursor";
  const cellCount = screen.columns * screen.rows;
  const runs = [];
  for (let at = CHANGES_HEADER; at < data.length;) {
    if (at + RUN_HEADER > data.length) return "a cut run";
    const first = data[at] | (data[at + 1] << 8), count = data[at + 2];
    const end = at + RUN_HEADER + count * 2;
    if (count === 0 || first + count > cellCount || end > data.length) return "a run outside the screen";
    runs.push([first, at + RUN_HEADER, end]);
    at = end;
  }
  // Only once all of it is known good.
  for (const [first, from, to] of runs) data.copy(screen.cells, first * 2, from, to);
  data.copy(screen.header, 0, 1, CHANGES_HEADER);
  return null;
}

function wholePicture(screen) {
  return Buffer.concat([Buffer.from([PICTURE, screen.columns, screen.rows]), screen.header, screen.cells]);
}

export function attachRelay(server, options = {}) {
  const o = { ...defaults, ...options };
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE, perMessageDeflate: false, clientTracking: false });
  const rooms = new Map();
  const connections = new Set();
  const stats = { roomsMade: 0, refused: 0, badMessages: 0, keysDropped: 0, textsDropped: 0, bytesOut: { host: 0, guest: 0, watcher: 0 } };
  let nextId = 1;

  function refuseUpgrade(socket, code, why) {
    socket.end(`HTTP/1.1 ${code}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n${why}\n`);
  }

  function originAllowed(req) {
    const origin = req.headers.origin;
    // Browsers always say where a page is from; other programs may say nothing.
    if (origin === undefined) return true;
    if (o.origins.includes(origin)) return true;
    try {
      const u = new URL(origin);
      return (u.protocol === "http:" || u.protocol === "https:") && u.host === req.headers.host;
    } catch {
      return false;
    }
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
    if (!originAllowed(req)) return refuseUpgrade(socket, "403 Forbidden", "Pages of another site may not use this relay");
    if (connections.size >= o.maxConnections) {
      stats.refused++;
      return refuseUpgrade(socket, "503 Service Unavailable", "The relay is full; try again later");
    }
    wss.handleUpgrade(req, socket, head, (ws) => open(ws, url.searchParams));
  });

  function send(conn, data) {
    if (conn.ws.readyState !== WebSocket.OPEN) return;
    const size = typeof data === "string" ? Buffer.byteLength(data) : data.length;
    stats.bytesOut[conn.role] += size;
    if (o.delayMs && conn.role !== "host") {
      conn.delayed += size;
      setTimeout(() => {
        conn.delayed -= size;
        if (conn.ws.readyState === WebSocket.OPEN) conn.ws.send(data);
      }, o.delayMs);
    } else {
      conn.ws.send(data);
    }
  }

  function queued(conn) {
    return conn.ws.bufferedAmount + conn.delayed;
  }

  function close(conn, code, why) {
    if (conn.ws.readyState === WebSocket.OPEN) conn.ws.close(code, why.slice(0, 120));
  }

  function members(room) {
    return [room.host, room.guest, ...room.watchers].filter(Boolean);
  }

  function tellWho(room) {
    const who = text({ t: "who", guest: !!room.guest, watchers: room.watchers.size, keysDropped: room.keysDropped });
    for (const c of members(room)) send(c, who);
  }

  function endRoom(room, why) {
    if (!rooms.delete(room.id)) return;
    const msg = text({ t: "ended", why });
    for (const c of members(room)) {
      if (c === room.host) continue;
      send(c, msg);
      c.room = null;
      // After what was queued for it.
      setTimeout(() => close(c, 1000, "ended"), o.delayMs);
    }
    if (room.host) {
      send(room.host, msg);
      room.host.room = null;
      close(room.host, 1000, "ended");
    }
  }

  function open(ws, params) {
    const conn = {
      ws, id: nextId++, role: "watcher", room: null, delayed: 0, behind: false, behindSince: 0, alive: true,
      texts: bucket(o.textsPerSecond, o.textsPerSecond * 2), keys: bucket(o.keysPerSecond, o.keysPerSecond / 5),
      messages: bucket(o.hostMessagesPerSecond, o.hostMessagesPerSecond * 2),
      bytes: bucket(o.hostBytesPerSecond, o.hostBytesPerSecond),
    };
    connections.add(conn);
    ws.on("error", () => ws.terminate());
    ws.on("pong", () => { conn.alive = true; });
    ws.on("close", () => left(conn));
    ws.on("message", (data, binary) => {
      if (o.delayMs && conn.role !== "host") setTimeout(() => receive(conn, data, binary), o.delayMs);
      else receive(conn, data, binary);
    });

    const refuse = (why) => {
      stats.refused++;
      send(conn, text({ t: "refused", why }));
      close(conn, 1013, "refused");
    };
    if (params.has("new")) {
      if (rooms.size >= o.maxRooms) return refuse(`This relay holds as many games as it can (${o.maxRooms}); try again later.`);
      const id = randomBytes(16).toString("base64url");
      const room = { id, host: conn, guest: null, watchers: new Set(), screen: null, keysDropped: 0 };
      rooms.set(id, room);
      stats.roomsMade++;
      conn.role = "host";
      conn.room = room;
      send(conn, text({ t: "room", id }));
      tellWho(room);
      return;
    }
    const id = params.get("play") ?? params.get("watch");
    const room = typeof id === "string" && /^[A-Za-z0-9_-]{22}$/.test(id) ? rooms.get(id) : undefined;
    if (!room) {
      send(conn, text({ t: "ended", why: "There is no such game: it has ended, or the link is not whole." }));
      close(conn, 1000, "no room");
      return;
    }
    let note = "";
    if (params.has("play") && !room.guest) {
      conn.role = "guest";
      room.guest = conn;
    } else {
      if (room.watchers.size >= o.maxWatchers) return refuse(`This game has as many watchers as it takes (${o.maxWatchers}).`);
      if (params.has("play")) note = "Someone else has the other keyboard: you are watching.";
      room.watchers.add(conn);
    }
    conn.room = room;
    send(conn, text({ t: "joined", role: conn.role, note }));
    if (room.screen) send(conn, wholePicture(room.screen));
    if (conn.role === "guest") for (const c of [room.host, conn]) if (c) send(c, text({ t: "ice", servers: iceServers(o.turn) }));
    tellWho(room);
  }

  function left(conn) {
    connections.delete(conn);
    const room = conn.room;
    if (!room) return;
    conn.room = null;
    if (conn === room.host) {
      room.host = null;
      endRoom(room, "The host has left: the game has ended.");
      return;
    }
    if (room.guest === conn) room.guest = null;
    room.watchers.delete(conn);
    tellWho(room);
  }

  function bad(conn, why) {
    stats.badMessages++;
    close(conn, 1008, why);
  }

  function receive(conn, data, binary) {
    const room = conn.room;
    if (!room || conn.ws.readyState !== WebSocket.OPEN) return;
    if (!binary) return receiveText(conn, room, data);
    if (data.length === 0) return bad(conn, "an empty message");
    const kind = data[0];
    if (conn.role === "host") {
      if (!conn.messages() || !conn.bytes(data.length)) return bad(conn, "too many pictures");
      if (kind === BEEP) {
        if (data.length !== 5) return bad(conn, "a bad beep");
        for (const c of members(room)) if (c !== conn && !c.behind) send(c, data);
        return;
      }
      if (kind !== PICTURE && kind !== CHANGES) return bad(conn, "a message a host does not send");
      const why = applyPicture(room, data);
      if (why) return bad(conn, why);
      for (const c of members(room)) {
        if (c === conn) continue;
        if (!c.behind && queued(c) > o.behindBytes) {
          c.behind = true;
          c.behindSince = Date.now();
        }
        if (!c.behind && !c.direct) send(c, data);
      }
      return;
    }
    if (conn.role !== "guest") return bad(conn, "a watcher sends nothing but pings");
    if (kind !== KEY || data.length !== 3) return bad(conn, "a message a guest does not send");
    const code = data[1] | (data[2] << 8);
    if (code < 1 || code > 0x1ff) return bad(conn, "not a key");
    if (!conn.keys()) {
      room.keysDropped++;
      stats.keysDropped++;
      // Told once the flood is over, not once per key.
      if (!room.tellDropped) room.tellDropped = setTimeout(() => { room.tellDropped = null; if (rooms.has(room.id)) tellWho(room); }, 1000);
      return;
    }
    if (room.host) send(room.host, data);
  }

  function receiveText(conn, room, data) {
    if (data.length > (conn.role === "watcher" ? MAX_TEXT : MAX_SIGNAL)) return bad(conn, "a long text");
    if (!conn.texts()) {
      stats.textsDropped++;
      return;
    }
    let msg;
    try {
      msg = JSON.parse(data.toString("utf8"));
    } catch {
      return bad(conn, "not JSON");
    }
    if (!msg || typeof msg !== "object") return bad(conn, "not a message");
    if (msg.t !== "rtc" && data.length > MAX_TEXT) return bad(conn, "a long text");
    const n = msg.n;
    const counter = Number.isSafeInteger(n) && n >= 0;
    switch (msg.t) {
      case "ping":
        if (!counter) return bad(conn, "a bad ping");
        if (conn.role === "host") {
          if (room.guest) send(room.guest, text({ t: "ping", n }));
        } else if (room.host) {
          send(room.host, text({ t: "ping", n, from: conn.id }));
        }
        return;
      case "pong":
        if (!counter) return bad(conn, "a bad pong");
        if (conn.role === "host") {
          const to = members(room).find((c) => c.id === msg.to && c !== conn);
          if (to) send(to, text({ t: "pong", n }));
        } else if (conn.role === "guest") {
          if (room.host) send(room.host, text({ t: "pong", n }));
        } else {
          return bad(conn, "a watcher is never asked");
        }
        return;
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
        if (!conn.direct && room.screen && !conn.behind) send(conn, wholePicture(room.screen));
        return;
      case "end":
        if (conn.role !== "host") return bad(conn, "only the host ends a game");
        endRoom(room, "The host ended the game.");
        return;
      default:
        return bad(conn, "an unknown message");
    }
  }

  // Pages that fell behind get the whole screen once they have taken what was
  // queued; one that takes nothing at all is let go. Dead connections go.
  const sweep = setInterval(() => {
    const now = Date.now();
    for (const c of connections) {
      if (!c.behind) continue;
      if (queued(c) <= o.caughtUpBytes) {
        c.behind = false;
        if (c.room && c.room.screen) send(c, wholePicture(c.room.screen));
      } else if (now - c.behindSince > o.stalledMs) {
        c.ws.terminate();
      }
    }
  }, 100);
  const heartbeat = setInterval(() => {
    for (const c of connections) {
      if (!c.alive) {
        c.ws.terminate();
        continue;
      }
      c.alive = false;
      c.ws.ping();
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
      for (const c of connections) {
        if (c.behind) behind++;
        largestQueue = Math.max(largestQueue, queued(c));
      }
      return { ...stats, rooms: rooms.size, connections: connections.size, behind, largestQueue };
    },
    // Every page is told why before the connections go.
    close(why) {
      for (const room of [...rooms.values()]) endRoom(room, why);
      clearInterval(sweep);
      clearInterval(heartbeat);
    },
  };
}
