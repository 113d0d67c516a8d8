// Recorded matches in the browser: a match played on the game's page is
// kept in the browser's storage and offers "Watch again" and "Share this
// match"; its link, opened in a fresh browser profile, plays it back to the
// very picture the match ended on; a changed link is refused with a reason.
//
//   YARD_SITE=build-web/site node --test tests/web/replay_test.mjs
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { deflateRawSync } from "node:zlib";

import { browser, openPage, screenText, sourceDir, toMatch, useSite, waitForText } from "./browser.mjs";

useSite();

// The match's own rows: the banner, the playfield and the health rows
// (the game asks "Again y/N" below them, the replay shows its status there).
const matchRows = (rows) => rows.slice(0, 21);

async function playToTheEnd(tab) {
  await toMatch(tab, "1");
  // Player 1 shoots left through the two crates of its row into Player 2.
  for (let shots = 0; shots < 40; shots++) {
    if ((await screenText(tab)).some((r) => r.includes("Again y/N"))) break;
    await tab.keyboard.press("l");
    await tab.waitForTimeout(500);
  }
  await waitForText(tab, "Again y/N", 2000);
}

test("a match played in the page is kept and its link plays it back in a fresh profile", async () => {
  const context = await browser.newContext();
  const game = await openPage(context, "game.html");
  await playToTheEnd(game);
  const played = matchRows(await screenText(game));
  assert.equal(await game.evaluate(() => YardReplays.list().length), 1, "one match kept");
  await game.waitForSelector("#watch-again:visible");
  await game.click("#share-match");
  await game.waitForSelector("#match-link:visible");
  const link = await game.inputValue("#match-link");
  assert.match(link, /replay\.html#match=[A-Za-z0-9_-]+$/);
  assert.ok(link.length < 2048, `a short match's link is short (${link.length} characters)`);

  // Watch again: the newest kept match, in the same browser.
  const [again] = await Promise.all([context.waitForEvent("page"), game.click("#watch-again")]);
  await waitForText(again, "Spc pause");
  await again.keyboard.press("End");
  await waitForText(again, " end");
  assert.deepEqual(matchRows(await screenText(again)), played);
  // The map list shows it among the kept matches, with its map's picture.
  const list = await openPage(context, "maps.html");
  await list.waitForSelector("#kept-matches li canvas");
  assert.match(await list.textContent("#kept-matches"), /map/);
  await context.close();

  // The link, in a profile that has never seen the match.
  const fresh = await browser.newContext();
  const tab = await fresh.newPage();
  await tab.goto(link);
  await waitForText(tab, "Spc pause");
  await tab.click("button[data-key='335']");
  await waitForText(tab, " end");
  assert.deepEqual(matchRows(await screenText(tab)), played);
  // The timeline's first tenth is the start: five hearts each again.
  await tab.fill("#timeline", "0");
  await tab.dispatchEvent("#timeline", "input");
  await waitForText(tab, "0:00.0 /");
  assert.equal(await tab.evaluate(() => YardReplays.list().length), 0, "watching a link keeps nothing");
  await fresh.close();
});

// A match's link made here, as the page makes it: CRC-32 (big-endian) and
// the record deflated, in base64url.
function linkFragment(record) {
  let c = 0xffffffff;
  for (const b of record) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  const data = Buffer.concat([Buffer.alloc(4), deflateRawSync(record)]);
  data.writeUInt32BE((c ^ 0xffffffff) >>> 0, 0);
  return `match=${data.toString("base64url")}`;
}

// "frame N" and the rows of glyph codes after it, in hex, as the native
// playback drew them.
function checkpoints(text) {
  const out = [];
  for (const line of text.trim().split("\n")) {
    if (line.startsWith("frame ")) out.push({ frame: Number(line.slice(6)), rows: [] });
    else out.at(-1).rows.push(String.fromCharCode(...Buffer.from(line, "hex")));
  }
  return out;
}

const frameTime = (frame) => {
  const tenths = Math.floor(frame / 4);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, "0")}.${tenths % 10}`;
};

test("each golden replay shows, halfway and at its end, what the native playback showed", async () => {
  const dir = path.join(sourceDir, "tests/golden/replays");
  const context = await browser.newContext();
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".yardreplay"))) {
    const [half, end] = checkpoints(readFileSync(path.join(dir, file.replace(/\.yardreplay$/, ".checkpoints")), "latin1"));
    const tab = await openPage(context, `replay.html#${linkFragment(readFileSync(path.join(dir, file)))}`);
    await waitForText(tab, "Spc pause");
    await tab.keyboard.press("Space");
    await tab.keyboard.press("5");
    await waitForText(tab, `${frameTime(half.frame)} /`);
    assert.deepEqual(matchRows(await screenText(tab)), half.rows, `${file} halfway`);
    await tab.keyboard.press("End");
    await waitForText(tab, " end");
    assert.deepEqual(matchRows(await screenText(tab)), end.rows, `${file} at its end`);
    await tab.close();
  }
  await context.close();
});

test("a link whose match was changed is refused with the reason", async () => {
  const context = await browser.newContext();
  const tab = await openPage(context, "replay.html#match=AAAAAAAAAA");
  await tab.waitForFunction(() => document.getElementById("status").textContent.includes("cannot be played"));
  await context.close();
});
