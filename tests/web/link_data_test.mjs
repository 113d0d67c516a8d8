// The bytes a link carries (a shared map, a match), under Node: what is
// packed comes back whole, and each way a link can be damaged, or too large
// once unpacked, is refused with its own reason.
//
//   node --test tests/web/link_data_test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const source = readFileSync(new URL("../../platform/web/site/link_data.js", import.meta.url), "utf8");
const L = vm.runInThisContext(`${source}\nYardLinkData`);

const words = {
  maxText: 4000, maxBytes: 1000,
  tooLong: "it is too long", characters: "it has other characters", short: "it is short",
  tooLarge: "it unpacks too large", damaged: "its data does not unpack", changed: "its checksum differs",
};
const link = async (bytes) => L.toBase64url(await L.pack(bytes));
const bytesOf = (n, seed = 7) => Uint8Array.from({ length: n }, (_, i) => (i * seed + (i >> 3)) & 0xff);

test("the CRC-32 is the standard one", () => {
  assert.equal(L.crc32(new TextEncoder().encode("123456789")), 0xcbf43926);
  assert.equal(L.crc32(new Uint8Array(0)), 0);
});

test("packed bytes come back whole, up to the bound", async () => {
  for (const n of [1, 2, 3, 255, 1000]) {
    const bytes = bytesOf(n);
    const text = await link(bytes);
    assert.match(text, /^[A-Za-z0-9_-]+$/, `${n} bytes`);
    assert.deepEqual(await L.read(text, words), bytes, `${n} bytes`);
  }
});

test("a damaged or oversized link is refused with its reason", async () => {
  const good = await L.pack(bytesOf(300));
  const otherSum = good.slice();
  otherSum[0] ^= 1;
  const cut = good.slice(0, good.length - 3);
  const cases = [
    ["longer than the text may be", "A".repeat(words.maxText + 1), words.tooLong],
    ["a character base64url has not", `${L.toBase64url(good).slice(1)}*`, words.characters],
    ["a length no base64url has", "AAAAA", words.characters],
    ["no data after the checksum", L.toBase64url(good.subarray(0, 4)), words.short],
    ["one byte past the bound unpacked", await link(bytesOf(words.maxBytes + 1)), words.tooLarge],
    ["a small link that unpacks to megabytes", await link(new Uint8Array(2 << 20)), words.tooLarge],
    ["no deflate after the checksum", L.toBase64url(Uint8Array.of(...good.subarray(0, 4), 0xff, 0xff, 0xff)), words.damaged],
    ["cut short", L.toBase64url(cut), words.damaged],
    ["another checksum", L.toBase64url(otherSum), words.changed],
  ];
  for (const [what, text, reason] of cases) {
    await assert.rejects(L.read(text, words), (err) => err.message === reason, what);
  }
});
