// The players' data channel in real pages: a match over it with packets
// lost, a match whose pages can send no datagrams at all (the relay carries
// it), and one whose pages reach each other only through a TURN server.
// Each runs its server, browser and TURN server in a network namespace of
// its own, where nftables loses or blocks packets without touching the
// machine's other traffic.
//
// Needs root (network namespaces, nftables), ip, nft, Chromium, and for the
// TURN case coturn's turnserver; without them it skips, and in CI (CI=true)
// it fails.
//
//   YARD_SITE=build-web/site node --test tests/web/direct_test.mjs
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { chromium } from "playwright-core";

import { chromiumPath, chars, screenText, site, sourceDir, typeKeys, waitForText } from "./browser.mjs";

function missing(turn) {
  const why = [];
  if (process.getuid?.() !== 0) why.push("root");
  for (const [tool, args] of [["ip", ["-V"]], ["nft", ["--version"]], ...(turn ? [["turnserver", ["--version"]]] : [])]) {
    try {
      execFileSync(tool, args, { stdio: "ignore" });
    } catch (e) {
      // turnserver --version exits with 0 on some builds and not on others
      if (e.code === "ENOENT") why.push(tool);
    }
  }
  try {
    chromiumPath();
  } catch {
    why.push("chromium");
  }
  if (!site) why.push("YARD_SITE (the built site)");
  return why.length ? `needs ${why.join(", ")}` : null;
}

// A skip where the tools are missing, a failure in CI.
function needs(t, turn = false) {
  const why = missing(turn);
  if (!why) return false;
  if (process.env.CI === "true") assert.fail(why);
  t.skip(why);
  return true;
}

let made = 0;

// A network namespace with its loopback and a pair of linked interfaces
// (10.77.0.1 and 10.77.0.2), so the browser has addresses to offer; what
// runs in it is run through `ip netns exec`.
function namespace() {
  const name = `yard-direct-${process.pid}-${made++}`;
  const ip = (...args) => execFileSync("ip", args, { stdio: ["ignore", "ignore", "inherit"] });
  ip("netns", "add", name);
  const inside = (...args) => ip("-n", name, ...args);
  inside("link", "set", "lo", "up");
  inside("link", "add", "yd0", "type", "veth", "peer", "name", "yd1");
  inside("addr", "add", "10.77.0.1/24", "dev", "yd0");
  inside("addr", "add", "10.77.0.2/24", "dev", "yd1");
  inside("link", "set", "yd0", "up");
  inside("link", "set", "yd1", "up");
  // The browser offers the address of the way out to the internet only.
  inside("route", "add", "default", "dev", "yd0");
  const scratch = mkdtempSync(path.join(tmpdir(), "yard-direct-"));
  const children = [];
  return {
    name, scratch,
    nft(rules) {
      execFileSync("ip", ["netns", "exec", name, "nft", "-f", "-"], { input: rules });
    },
    spawn(cmd, args) {
      const child = spawn("ip", ["netns", "exec", name, cmd, ...args], { stdio: ["ignore", "pipe", "pipe"] });
      children.push(child);
      return child;
    },
    close() {
      for (const c of children) c.kill();
      try {
        ip("netns", "del", name);
      } catch {
        // gone with its last process
      }
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

// The site's server in the namespace; its address once it listens.
function serveIn(ns, extra = []) {
  const child = ns.spawn(process.execPath, [path.join(sourceDir, "platform/web/serve.mjs"), site, "--port", "0", ...extra]);
  return new Promise((resolve, reject) => {
    let out = "", err = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /on (http:\/\/[^/]+\/)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.stderr.on("data", (d) => { err += d; });
    child.on("exit", (code) => reject(new Error(`the server stopped (${code}): ${err}`)));
  });
}

async function browserIn(ns) {
  const wrapper = path.join(ns.scratch, "chromium");
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${ns.name} ${chromiumPath()} "$@"\n`);
  chmodSync(wrapper, 0o755);
  // The page's own addresses as they are, not hidden behind names that only
  // multicast DNS, which the namespace lacks, would resolve.
  const args = ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--disable-features=WebRtcHideLocalIpsWithMdns"];
  return chromium.launch({ executablePath: wrapper, headless: true, args });
}

const status = (tab) => tab.evaluate(() => document.getElementById("online-status")?.textContent ?? "");
const waitForStatus = (tab, re, timeout = 20000) =>
  tab.waitForFunction((s) => new RegExp(s).test(document.getElementById("online-status")?.textContent ?? ""), re.source, { timeout });

// A host's page and a guest's, each in a profile of its own, joined.
async function match(browser, base) {
  const [hc, gc] = await Promise.all([0, 1].map(() => browser.newContext({ bypassCSP: true })));
  const host = await hc.newPage();
  await host.goto(base + "game.html");
  await waitForText(host, "3) Exit");
  await host.click("#online-start");
  await host.waitForFunction(() => YardPage.links() !== null);
  const { play } = await host.evaluate(() => YardPage.links());
  const guest = await gc.newPage();
  await guest.goto(play);
  await waitForText(guest, "3) Exit");
  return { host, guest, close: () => Promise.all([hc.close(), gc.close()]) };
}

// Every picture the host's page shows and every one the guest's page
// draws, as text, from now on.
async function record(host, guest) {
  await host.evaluate(() => {
    const viewText = (v) => Array.from(v, (b) => b.toString(16).padStart(2, "0")).join("");
    window.hostPictures = [];
    const online = YardPage.online;
    const view = online.view;
    online.view = (v) => {
      window.hostPictures.push(viewText(v));
      view(v);
    };
  });
  await guest.evaluate(() => {
    const viewText = (v) => Array.from(v, (b) => b.toString(16).padStart(2, "0")).join("");
    window.guestPictures = [];
    const show = Module._yard_web_view_show;
    Module._yard_web_view_show = () => {
      const at = Module._yard_web_view_buffer(), h = Module.HEAPU8;
      window.guestPictures.push(viewText(h.subarray(at, at + 6 + h[at] * h[at + 1] * 2)));
      return show();
    };
  });
}

// Player 1 (the guest's keyboard) into the match, shooting, Player 2 (the
// host's) moving now and then, for `ms`.
async function play(host, guest, ms) {
  await typeKeys(guest, ["1"]);
  await waitForText(host, "Map");
  await typeKeys(host, chars("1\r"));
  await waitForText(guest, "P1 Health");
  const until = Date.now() + ms;
  for (let i = 0; Date.now() < until; i++) {
    await guest.keyboard.press(["l", "i", "j", "k"][i % 4]);
    if (i % 3 === 0) await host.keyboard.press(["t", "f", "g", "h"][i % 4]);
    await guest.waitForTimeout(60);
  }
}

async function sameScreens(host, guest, what) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const [a, b] = await Promise.all([screenText(host), screenText(guest)]);
    if (JSON.stringify(a) === JSON.stringify(b)) return;
    if (Date.now() > deadline) assert.fail(`${what}: the guest's screen is not the host's:\n${b.join("\n")}`);
    await host.waitForTimeout(50);
  }
}

// Random loss of datagrams, both ways: each passes two hooks on its way.
const loss = (perHook) => `
table inet yardloss {
  chain input { type filter hook input priority 0; meta l4proto udp numgen random mod 1000 < ${perHook} drop; }
  chain output { type filter hook output priority 0; meta l4proto udp numgen random mod 1000 < ${perHook} drop; }
}`;

test("over a data channel that loses about 5% of its packets, the guest shows only the host's pictures, in order", { timeout: 120000 }, async (t) => {
  if (needs(t)) return;
  const ns = namespace();
  let browser;
  try {
    const base = await serveIn(ns);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /direct link/);
    await waitForStatus(host, /direct link/);
    ns.nft(loss(25));
    await record(host, guest);
    await play(host, guest, 8000);
    await sameScreens(host, guest, "after the match");
    const [hostPictures, guestPictures] = await Promise.all([host.evaluate(() => window.hostPictures), guest.evaluate(() => window.guestPictures)]);
    assert.ok(guestPictures.length > 50, `only ${guestPictures.length} pictures reached the guest`);
    const at = new Map(hostPictures.map((p, i) => [p, i]));
    let last = -1;
    for (const p of guestPictures) {
      const i = at.get(p);
      assert.ok(i !== undefined, "the guest drew a picture the host never had");
      assert.ok(i >= last, `the host's picture ${i} drawn after its ${last}`);
      last = i;
    }
    assert.match(await status(guest), /direct link/, "the channel held");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});

test("where no datagram gets through, the match goes on through the relay and the page says so", { timeout: 120000 }, async (t) => {
  if (needs(t)) return;
  const ns = namespace();
  let browser;
  try {
    ns.nft("table inet yardblock { chain output { type filter hook output priority 0; meta l4proto udp drop; }\n}\n");
    const base = await serveIn(ns);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /through the relay \(no direct channel could be opened\)/);
    await play(host, guest, 2000);
    await sameScreens(host, guest, "through the relay");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});

test("pages that reach each other only through a TURN server play a match over it", { timeout: 120000 }, async (t) => {
  if (needs(t, true)) return;
  const ns = namespace();
  let browser;
  try {
    const secret = "only the relay and the TURN server know this";
    const turnLog = path.join(ns.scratch, "turn.log");
    const logged = () => { try { return readFileSync(turnLog, "utf8"); } catch { return ""; } };
    writeFileSync(path.join(ns.scratch, "turn.json"), JSON.stringify({ urls: ["turn:10.77.0.1:3478?transport=udp"], secret, ttlSeconds: 600 }));
    writeFileSync(path.join(ns.scratch, "turnserver.conf"), [
      "listening-ip=10.77.0.1", "relay-ip=10.77.0.1", "listening-port=3478", "min-port=49160", "max-port=49200",
      "use-auth-secret", `static-auth-secret=${secret}`, "realm=yard.test", "no-tls", "no-dtls", "no-cli",
      "no-multicast-peers", `userdb=${path.join(ns.scratch, "turndb")}`, `log-file=${turnLog}`, "simple-log", "verbose", `pidfile=${path.join(ns.scratch, "turn.pid")}`, "",
    ].join("\n"));
    ns.spawn("turnserver", ["-c", path.join(ns.scratch, "turnserver.conf")]);
    // Datagrams only to and from the TURN server's ports: the pages' own
    // addresses cannot reach each other.
    ns.nft(`table inet yardturn {
      chain output { type filter hook output priority 0;
        udp dport 3478 accept; udp sport 3478 accept; udp sport 49160-49200 accept; udp dport 49160-49200 accept; meta l4proto udp drop; }
    }`);
    const base = await serveIn(ns, ["--turn", path.join(ns.scratch, "turn.json")]);
    browser = await browserIn(ns);
    const { host, guest, close } = await match(browser, base);
    await waitForStatus(guest, /direct link/).catch(async (e) => {
      assert.fail(`${e.message}\n${await status(guest)}\nthe TURN server's log:\n${logged().slice(-3000)}`);
    });
    await record(host, guest);
    await play(host, guest, 2000);
    await sameScreens(host, guest, "through TURN");
    assert.ok((await guest.evaluate(() => window.guestPictures.length)) > 10, "the pictures did not come over the channel");
    assert.match(logged(), /ALLOCATE processed, success/, "the TURN server made no allocation");
    await close();
  } finally {
    await browser?.close();
    ns.close();
  }
});
