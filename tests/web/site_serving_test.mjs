// The pages under the server's content security policy, and what a visit
// costs: compressed the first time, nothing but revalidations the second.
//
//   YARD_SITE=build-web/site node --test tests/web/site_serving_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, openPageAt, useSite } from "./browser.mjs";

useSite();

// Every response of a visit to `page`, once it shows `text`.
async function visit(context, page, text) {
  const responses = [];
  const onResponse = (r) => responses.push(r);
  context.on("response", onResponse);
  const tab = await openPageAt(context, base + page);
  await tab.waitForLoadState("load");
  // Polled from outside: a waitForFunction would itself break the policy.
  for (const t0 = Date.now(); text; await tab.waitForTimeout(50)) {
    const rows = await tab.evaluate(() => YardPage.screenText());
    if (rows.some((r) => r.includes(text))) break;
    assert.ok(Date.now() - t0 < 20000, `${page}: "${text}" did not appear; the screen shows:\n${rows.join("\n")}`);
  }
  const violations = await tab.evaluate(() => window.cspViolations);
  context.off("response", onResponse);
  const files = await Promise.all(responses.map(async (r) => ({
    name: new URL(r.url()).pathname,
    status: r.status(),
    encoding: (await r.allHeaders())["content-encoding"],
    bytes: (await r.request().sizes()).responseBodySize,
  })));
  await tab.close();
  return { violations, files };
}

test("the pages run under the server's policy, and a second visit downloads nothing unchanged", async () => {
  const context = await browser.newContext({ bypassCSP: false });
  await context.addInitScript(() => {
    window.cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  for (const [page, text] of [["index.html", null], ["game.html", "3) Exit"], ["editor.html", "Color"]]) {
    const first = await visit(context, page, text);
    assert.deepEqual(first.violations, [], `${page} breaks the content security policy`);
    const wasm = first.files.find((f) => f.name.endsWith(page === "game.html" ? "/yardgame.wasm" : "/yardedit.wasm"));
    if (text) assert.equal(wasm?.encoding, "br", `${page}: its WebAssembly is not sent compressed`);

    const second = await visit(context, page, text);
    assert.deepEqual(second.violations, [], page);
    for (const f of second.files) {
      // From the browser's cache, or a 304 with no body.
      assert.ok(f.status === 304 || (f.status === 200 && f.bytes === 0) || f.name === "/favicon.ico",
        `${page}, second visit: ${f.name} downloaded again (${f.status}, ${f.bytes} bytes)`);
    }
  }
  await context.close();
});

test("online play works under the policy: the host's page reaches the relay and a guest's page draws", async () => {
  const [hc, gc] = await Promise.all([browser.newContext({ bypassCSP: false }), browser.newContext({ bypassCSP: false })]);
  for (const c of [hc, gc]) {
    await c.addInitScript(() => {
      window.cspViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
  }
  const poll = async (tab, fn, what) => {
    for (const t0 = Date.now(); !(await tab.evaluate(fn)); await tab.waitForTimeout(50))
      assert.ok(Date.now() - t0 < 20000, what);
  };
  const host = await openPageAt(hc, base + "game.html");
  await poll(host, () => YardPage.screenText().some((r) => r.includes("3) Exit")), "the title did not appear");
  await host.click("#online-start");
  await poll(host, () => YardPage.links() !== null, "no room: the relay was not reached");
  const guest = await openPageAt(gc, (await host.evaluate(() => YardPage.links())).play);
  await poll(guest, () => YardPage.screenText().some((r) => r.includes("3) Exit")), "the guest's page shows no picture");
  for (const tab of [host, guest]) assert.deepEqual(await tab.evaluate(() => window.cspViolations), []);
  await hc.close();
  await gc.close();
});
