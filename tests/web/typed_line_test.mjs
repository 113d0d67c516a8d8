// Keys that reach the page together at a typed-line prompt (a paste into
// the page, a typing tool) are more than the key buffer holds: they wait
// their turn, so the whole line arrives.
//
//   YARD_SITE=build-web/site node --test tests/web/typed_line_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { base, browser, chars, openPageAt, typeKeys, useSite, waitForText } from "./browser.mjs";

useSite();

// Every key press in one task of the page: the program sees none of them
// before the last is in.
function burst(tab, text) {
  return tab.evaluate((keys) => {
    for (const key of keys) {
      const code = key === "Enter" ? "Enter" : /^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : /^\d$/.test(key) ? `Digit${key}` : "Minus";
      for (const type of ["keydown", "keyup"])
        document.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true }));
    }
  }, chars(text));
}

test("a long name typed at once at the editor's save prompt is saved whole", async () => {
  const context = await browser.newContext();
  const editor = await openPageAt(context, base + "editor.html");
  await waitForText(editor, "Color");
  await typeKeys(editor, chars("s"));
  await waitForText(editor, "File name to save as");
  const name = "burst-of-twenty-four-keys";
  await burst(editor, `${name}\r`);
  await editor.waitForFunction(async (n) => (await YardPage.fs("readdir", "/maps")).includes(n), `${name}.dat`, { timeout: 10000 })
    .catch(async () => {
      const saved = await editor.evaluate(() => YardPage.fs("readdir", "/maps"));
      assert.fail(`no ${name}.dat; the maps folder holds ${saved.join(", ")}`);
    });
  await context.close();
});
