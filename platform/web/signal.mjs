// What the relay does for the data channel between a host's and a guest's
// pages: it carries their offer, answer and candidates (checked, rebuilt from
// the fields it knows, and only between the two players), and hands both the
// TURN server's time-limited credentials. The TURN server shares a secret
// with the relay (coturn's use-auth-secret): a credential is the HMAC of its
// user name, which holds the time it expires, so the page never sees the
// secret and what it gets stops working by itself.
import { createHmac, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";

export const MAX_SIGNAL = 4096;   // an offer with its candidates is under 2 KB
const MAX_SDP = 3500, MAX_CANDIDATE = 400, MAX_MID = 16;
const DAY = 24 * 3600;

// The message to pass on to the other player for `msg` from a page of
// `role`, or { why } it is refused.
export function checkSignal(msg, role) {
  if (role !== "host" && role !== "guest") return { why: "only the players make a channel" };
  const keys = Object.keys(msg).filter((k) => k !== "t");
  if (typeof msg.sdp === "string" || msg.type !== undefined) {
    if (role === "guest" ? msg.type !== "offer" : msg.type !== "answer") return { why: "an offer from the guest, an answer from the host" };
    if (typeof msg.sdp !== "string" || msg.sdp.length > MAX_SDP || !msg.sdp.startsWith("v=0")) return { why: "a bad description" };
    if (keys.some((k) => k !== "type" && k !== "sdp")) return { why: "a description with more" };
    return { msg: { t: "rtc", type: msg.type, sdp: msg.sdp } };
  }
  const { candidate, mid, index } = msg;
  if (typeof candidate !== "string" || candidate.length > MAX_CANDIDATE || !/^candidate:[\x20-\x7e]*$/.test(candidate)) return { why: "a bad candidate" };
  if (mid !== undefined && (typeof mid !== "string" || mid.length > MAX_MID)) return { why: "a bad candidate" };
  if (index !== undefined && !(Number.isInteger(index) && index >= 0 && index < 16)) return { why: "a bad candidate" };
  if (keys.some((k) => !["candidate", "mid", "index"].includes(k))) return { why: "a candidate with more" };
  return { msg: { t: "rtc", candidate, ...(mid !== undefined && { mid }), ...(index !== undefined && { index }) } };
}

// A TURN set-up from the file the relay is started with: JSON
// { "urls": ["turn:HOST:3478"], "secret": "...", "ttlSeconds": 21600 }.
// Throws with the reason when the file is no good.
export function readTurnConfig(file) {
  let c;
  try {
    c = JSON.parse(readFileSync(file, "utf8"));
  } catch (e) {
    throw new Error(`${file}: ${e.code === "ENOENT" ? "no such file" : e.message}`);
  }
  const urls = c && c.urls;
  if (!Array.isArray(urls) || !urls.length || !urls.every((u) => typeof u === "string" && /^(turns?|stuns?):[^\s]+$/.test(u))) {
    throw new Error(`${file}: "urls" wants a list of turn: or stun: addresses`);
  }
  if (typeof c.secret !== "string" || c.secret.length < 16) throw new Error(`${file}: "secret" wants the TURN server's shared secret (16 characters or more)`);
  const ttl = c.ttlSeconds ?? 6 * 3600;
  if (!Number.isInteger(ttl) || ttl < 60 || ttl > DAY) throw new Error(`${file}: "ttlSeconds" wants 60 to ${DAY}`);
  return { urls, secret: c.secret, ttlSeconds: ttl };
}

// The ICE servers for one page: none without a TURN set-up (the pages then
// reach each other only where they see each other's addresses).
export function iceServers(turn, nowMs = Date.now()) {
  if (!turn) return [];
  const username = `${Math.floor(nowMs / 1000) + turn.ttlSeconds}:${randomBytes(6).toString("base64url")}`;
  const credential = createHmac("sha1", turn.secret).update(username).digest("base64");
  return [{ urls: turn.urls, username, credential }];
}
