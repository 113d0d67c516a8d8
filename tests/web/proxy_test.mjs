// The site and its relay as they face the internet: behind Debian's nginx,
// configured as the README says (its blocks are read from the README and run
// as written), one relay and three; and alone, under a flood of slow
// requests.
//
//   YARD_SITE=build-web/site node --test tests/web/proxy_test.mjs
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { serve } from "../../platform/web/serve.mjs";
import { derive, WebSocket } from "../../platform/web/relay.mjs";
import { browser, chars, openPageAt, screenText, site, sourceDir, typeKeys, useSite, waitForText } from "./browser.mjs";

useSite();
const nginxBinary = ["/usr/sbin/nginx", "/usr/bin/nginx"].find((p) => spawnSync(p, ["-v"]).status === 0);
const needNginx = { skip: !nginxBinary && !process.env.CI ? "nginx is not installed (apt-get install nginx-light)" : false };

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

// The README's indented blocks that hold `marker`.
function readmeBlock(marker) {
  const text = readFileSync(path.join(sourceDir, "README.md"), "utf8");
  const blocks = text.split(/\n\n/).filter((b) => b.split("\n").every((l) => l.startsWith("    ")));
  const found = blocks.find((b) => b.includes(marker));
  assert.ok(found, `the README has no block with ${marker}`);
  return found.split("\n").map((l) => l.slice(4)).join("\n");
}

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, "127.0.0.1", () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});

// Debian's nginx with a configuration of its own, in a folder of its own,
// as whichever user runs the tests; `http` goes in its http block.
async function startNginx(http) {
  assert.ok(nginxBinary, "nginx is needed (apt-get install nginx-light)");
  const prefix = mkdtempSync(path.join(os.tmpdir(), "yard-nginx-"));
  const port = await freePort();
  const temp = ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map((k) => `${k}_temp_path ${prefix}/${k};`).join("\n  ");
  writeFileSync(path.join(prefix, "nginx.conf"), `daemon off;
master_process off;
pid ${prefix}/nginx.pid;
error_log ${prefix}/error.log warn;
events { worker_connections 1024; }
http {
  access_log ${prefix}/access.log;
  ${temp}
  ${http.replaceAll("LISTEN", `127.0.0.1:${port}`)}
}
`);
  const child = spawn(nginxBinary, ["-p", prefix, "-c", path.join(prefix, "nginx.conf"), "-e", path.join(prefix, "error.log")], { stdio: "ignore" });
  const stop = async () => {
    child.kill("SIGKILL");
    rmSync(prefix, { recursive: true, force: true });
  };
  cleanups.push(stop);
  // Up once it answers.
  for (let i = 0; ; i++) {
    const up = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); }).on("error", () => resolve(false));
    });
    if (up) break;
    assert.ok(i < 100 && child.exitCode === null, `nginx did not start: ${(() => { try { return readFileSync(path.join(prefix, "error.log"), "utf8"); } catch { return ""; } })()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return { port, base: `http://127.0.0.1:${port}/`, log: () => readFileSync(path.join(prefix, "access.log"), "utf8"), stop };
}

// A relay in a process of its own, as the README starts one.
async function startRelay(port = 0) {
  const child = spawn(process.execPath, [path.join(sourceDir, "platform/web/serve.mjs"), site, "--port", String(port), "--trust-proxy", "127.0.0.1"],
    { stdio: ["ignore", "pipe", "inherit"] });
  const listening = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /:(\d+)\/ /.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`the relay ended (${code}) before it listened`)));
  });
  const relay = { port: listening, child, kill: () => child.kill("SIGKILL") };
  cleanups.push(async () => relay.kill());
  return relay;
}

const withPort = (block, ports) => {
  let i = 0;
  return block.replace(/127\.0\.0\.1:8437|127\.0\.0\.1:8438|127\.0\.0\.1:8439/g, () => `127.0.0.1:${ports[i++]}`);
};

async function hostPage(base) {
  const tab = await openPageAt(await browser.newContext(), base + "game.html");
  await waitForText(tab, "3) Exit");
  await tab.click("#online-start");
  await tab.waitForFunction(() => YardPage.links() !== null || /refused|No relay/.test(document.getElementById("online-status").textContent));
  return tab;
}

test("behind nginx as the README configures it, pages reach the relay; with the port dropped from Host the page says what was refused", needNginx, async () => {
  const relay = await startRelay();
  const location = withPort(readmeBlock("proxy_set_header Host $http_host;"), [relay.port]);
  const cases = [
    // [what, the location block, what the host's page then shows]
    ["the README's block", location, null],
    ["Host without its port", location.replace("$http_host", "$host"), /The relay refused this page: it is from http:\/\/127\.0\.0\.1:\d+, but the relay was reached as 127\.0\.0\.1\. .*proxy_set_header Host \$http_host/],
  ];
  for (const [what, block, refused] of cases) {
    const nginx = await startNginx(`server {\n  listen LISTEN;\n${block}\n}`);
    const host = await hostPage(nginx.base);
    if (refused) {
      assert.match(await host.textContent("#online-status"), refused, what);
      assert.equal(await host.evaluate(() => YardPage.links()), null, what);
    } else {
      const links = await host.evaluate(() => YardPage.links());
      const guest = await openPageAt(await browser.newContext(), links.play);
      await waitForText(guest, "3) Exit");
      await typeKeys(guest, ["1"]);
      await waitForText(host, "Map");
      // The proxy's log holds no token and no key: only the public locator.
      await guest.context().close();
      await host.context().close();
      await new Promise((r) => setTimeout(r, 200));
      const log = nginx.log();
      const [locator, play] = [links.play.split("=")[1].slice(0, 22), links.play.split("=")[1].slice(22)];
      const watch = links.watch.split("=")[1].slice(22);
      assert.match(log, new RegExp(`GET /relay\\?room=${locator} `), what);
      for (const secret of [play, watch]) assert.ok(!log.includes(secret), `${what}: a token is in the proxy's log`);
    }
    await nginx.stop();
  }
});

test("three relays behind nginx: a room on each, and when one is killed mid-match its rooms are back on another within 5 s", needNginx, async () => {
  const relays = [await startRelay(), await startRelay(), await startRelay()];
  const upstream = withPort(readmeBlock("hash $arg_room consistent;"), relays.map((r) => r.port));
  const location = readmeBlock("proxy_set_header Host $http_host;").replace(/proxy_pass http:\/\/127\.0\.0\.1:8437;/, "proxy_pass http://boltyard;");
  const nginx = await startNginx(`${upstream}\nserver {\n  listen LISTEN;\n${location}\n}`);

  // Which relay holds a room: the one that seats a watcher with its token.
  const holder = async (links) => {
    const [room, token] = [links.watch.split("=")[1].slice(0, 22), links.watch.split("=")[1].slice(22)];
    for (const r of relays) {
      if (r.child.exitCode !== null || r.child.signalCode) continue;
      const role = await new Promise((resolve) => {
        const ws = new WebSocket(`ws://127.0.0.1:${r.port}/relay?room=${room}`);
        ws.on("open", () => ws.send(JSON.stringify({ t: "watch", token })));
        ws.on("message", (d, binary) => {
          if (binary) return;
          const m = JSON.parse(d.toString());
          if (m.t === "joined" || m.t === "ended") { ws.terminate(); resolve(m.t); }
        });
        ws.on("error", () => resolve("error"));
      });
      if (role === "joined") return r;
    }
    return null;
  };

  // A room on each relay: host keys are tried through the proxy until each
  // relay holds the room of one (the proxy, not the test, decides where a
  // locator goes); each key is then a host's page's, as if it had made it.
  const keys = new Map();  // relay -> key
  for (let tries = 0; keys.size < relays.length; tries++) {
    assert.ok(tries < 200, "the proxy sent every room to the same relays");
    const key = randomBytes(16).toString("base64url"), locator = derive("room", key);
    const probe = new WebSocket(`ws://127.0.0.1:${nginx.port}/relay?room=${locator}`);
    await new Promise((resolve, reject) => {
      probe.on("open", () => probe.send(JSON.stringify({ t: "host", key })));
      probe.on("message", (d, binary) => { if (!binary && JSON.parse(d.toString()).t === "room") resolve(); });
      probe.on("error", reject);
    });
    const play = derive("play", key);
    const at = await holder({ watch: `#watch=${locator}${derive("watch", play)}` });
    probe.send(JSON.stringify({ t: "end" }));
    probe.close();
    if (!keys.has(at)) keys.set(at, { key, locator });
  }
  const rooms = [];
  for (const relay of relays) {
    const { key, locator } = keys.get(relay);
    const context = await browser.newContext();
    await context.addInitScript(([k, l]) => sessionStorage.setItem("yard-online-host", `${k} ${l}`), [key, locator]);
    const host = await openPageAt(context, nginx.base + "game.html");
    await waitForText(host, "3) Exit");
    await host.waitForFunction(() => YardPage.links() !== null);
    const links = await host.evaluate(() => YardPage.links());
    const guest = await openPageAt(await browser.newContext(), links.play);
    await waitForText(guest, "3) Exit");
    await typeKeys(guest, chars("11\r"));
    await waitForText(host, "P1 Health");
    rooms.push({ host, guest, links, relay: await holder(links) });
    assert.equal(rooms.at(-1).relay, relay, "a host's page made its room on another relay than its key's");
  }

  const victim = relays[0];
  const moved = rooms.filter((m) => m.relay === victim);
  victim.kill();
  const killedAt = Date.now();
  for (const m of rooms) {
    // The same picture on both pages, and the guest's keys count again.
    for (;;) {
      const [h, g] = [await screenText(m.host), await screenText(m.guest)];
      const back = /the other player is here/.test(await m.host.textContent("#online-status")) &&
        /the host is here/.test(await m.guest.textContent("#online-status"));
      if (back && JSON.stringify(h) === JSON.stringify(g)) break;
      assert.ok(Date.now() - killedAt < 5000, `a room of the killed relay was not back within 5 s: ${await m.guest.textContent("#online-status")}`);
      await m.host.waitForTimeout(50);
    }
    const before = JSON.stringify(await screenText(m.host));
    await m.guest.keyboard.press("l");
    await m.host.waitForFunction((b) => JSON.stringify(YardPage.screenText()) !== b, before);
  }
  assert.ok(Date.now() - killedAt < 5000 + 2000 * rooms.length);
  for (const m of moved) {
    const now = await holder(m.links);
    assert.ok(now && now !== victim, "a room of the killed relay is on no relay");
  }
  for (const m of rooms) {
    await m.host.context().close();
    await m.guest.context().close();
  }
});

test("a flood of slow requests from one address neither holds the server nor shuts out anyone else", async () => {
  const server = await serve(path.resolve(site), 0, "127.0.0.1", { connections: { headerMs: 1000, perAddress: 100 } });
  const port = server.address().port;
  try {
    // 1,000 requests that never end their headers, a byte now and then.
    // (In bursts of 50, as a flood over the network comes: a thousand at
    // once would only overflow the listening socket's backlog.)
    const slow = [];
    for (let i = 0; i < 1000; i++) {
      const s = net.connect({ port, host: "127.0.0.1", localAddress: "127.0.0.1" });
      s.on("error", () => {});
      s.gone = new Promise((r) => s.on("close", r));
      s.write("GET / HTTP/1.1\r\nHost: x\r\n");
      s.drip = setInterval(() => s.writable && s.write("X"), 300);
      slow.push(s);
      if (i % 50 === 49) await Promise.all(slow.slice(-50).map((c) => new Promise((r) => { c.once("connect", r); c.once("close", r); })));
    }
    // Someone else meanwhile: every request answered, at once.
    for (let i = 0; i < 20; i++) {
      const started = Date.now();
      const status = await new Promise((resolve, reject) => {
        const s = net.connect({ port, host: "127.0.0.1", localAddress: "127.0.0.2" }, () => s.write("GET /game.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        let got = "";
        s.on("data", (d) => { got += d; });
        s.on("end", () => resolve(/^HTTP\/1\.1 (\d+)/.exec(got)?.[1]));
        s.on("error", reject);
      });
      assert.equal(status, "200");
      assert.ok(Date.now() - started < 1000, `a request took ${Date.now() - started} ms`);
    }
    // And the slow ones are let go soon after their time is up.
    const started = Date.now();
    await Promise.all(slow.map((s) => s.gone));
    for (const s of slow) clearInterval(s.drip);
    assert.ok(Date.now() - started < 4000, "slow requests held their connections");
  } finally {
    server.close();
  }
});
