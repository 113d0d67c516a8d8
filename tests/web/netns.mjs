// Network namespaces for the players' direct link: the site's server, a
// browser and a TURN server in a namespace of their own, where nftables
// loses or blocks packets without touching the machine's other traffic.
// For the direct-link tests and the benchmark; they need root, ip and nft.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";

import { chromiumPath, site, sourceDir, waitForText } from "./browser.mjs";

export function missing(turn) {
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

let made = 0;

// A network namespace with its loopback and a pair of linked interfaces
// (10.77.0.1 and 10.77.0.2), so the browser has addresses to offer; what
// runs in it is run through `ip netns exec`.
export function namespace() {
  const name = `yard-direct-${process.pid}-${made++}`;
  const ip = (...args) => execFileSync("ip", args, { stdio: ["ignore", "ignore", "inherit"] });
  ip("netns", "add", name);
  // IPv4 only: an IPv6 link-local address appears a second or two after a
  // link comes up, and Chromium, seeing the network change under it, fails
  // every request then in flight (net::ERR_NETWORK_CHANGED).
  for (const which of ["all", "default"]) {
    execFileSync("ip", ["netns", "exec", name, "sh", "-c", `echo 1 >/proc/sys/net/ipv6/conf/${which}/disable_ipv6`], { stdio: ["ignore", "ignore", "inherit"] });
  }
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
export function serveIn(ns, extra = []) {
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

export async function browserIn(ns) {
  const wrapper = path.join(ns.scratch, "chromium");
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${ns.name} ${chromiumPath()} "$@"\n`);
  chmodSync(wrapper, 0o755);
  // The page's own addresses as they are, not hidden behind names that only
  // multicast DNS, which the namespace lacks, would resolve.
  const args = ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--disable-features=WebRtcHideLocalIpsWithMdns"];
  return chromium.launch({ executablePath: wrapper, headless: true, args });
}

export const status = (tab) => tab.evaluate(() => document.getElementById("online-status")?.textContent ?? "");
export async function waitForStatus(tab, re, timeout = 20000) {
  try {
    await tab.waitForFunction((s) => new RegExp(s).test(document.getElementById("online-status")?.textContent ?? ""), re.source, { timeout });
  } catch (e) {
    throw new Error(`${e.message}: the page says "${await status(tab)}", not ${re}`);
  }
}

// A host's page and a guest's, each in a profile of its own, joined.
// `guestInit` runs in the guest's page before its own scripts.
export async function match(browser, base, { guestInit } = {}) {
  const [hc, gc] = await Promise.all([0, 1].map(() => browser.newContext({ bypassCSP: true })));
  if (guestInit) await gc.addInitScript(guestInit);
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

// coturn in the namespace with a shared secret, and the file the relay takes
// (--turn): { file, logged() } where logged() is its log so far. With
// `only`, datagrams go only to and from the TURN server's ports, so the
// pages' own addresses cannot reach each other.
export function turnIn(ns, { only = true } = {}) {
  const secret = "only the relay and the TURN server know this";
  const log = path.join(ns.scratch, "turn.log");
  const file = path.join(ns.scratch, "turn.json");
  writeFileSync(file, JSON.stringify({ urls: ["turn:10.77.0.1:3478?transport=udp"], secret, ttlSeconds: 600 }));
  writeFileSync(path.join(ns.scratch, "turnserver.conf"), [
    "listening-ip=10.77.0.1", "relay-ip=10.77.0.1", "listening-port=3478", "min-port=49160", "max-port=49200",
    "use-auth-secret", `static-auth-secret=${secret}`, "realm=yard.test", "no-tls", "no-dtls", "no-cli",
    "no-multicast-peers", `userdb=${path.join(ns.scratch, "turndb")}`, `log-file=${log}`, "simple-log", "verbose",
    `pidfile=${path.join(ns.scratch, "turn.pid")}`, "",
  ].join("\n"));
  ns.spawn("turnserver", ["-c", path.join(ns.scratch, "turnserver.conf")]);
  if (only) {
    ns.nft(`table inet yardturn {
      chain output { type filter hook output priority 0;
        udp dport 3478 accept; udp sport 3478 accept; udp sport 49160-49200 accept; udp dport 49160-49200 accept; meta l4proto udp drop; }
    }`);
  }
  return {
    file,
    logged: () => { try { return readFileSync(log, "utf8"); } catch { return ""; } },
  };
}
