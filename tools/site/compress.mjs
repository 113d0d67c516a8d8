// Writes FILE.br and FILE.gz beside each file of the site that is worth it,
// for the server to send to browsers that take them. A copy is remade only
// when its file is newer; one that would not be smaller is not kept.
//
//   node compress.mjs SITE_FOLDER
import { promises as fs } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import zlib from "node:zlib";

const kinds = new Set([".html", ".js", ".mjs", ".css", ".wasm", ".svg", ".json", ".txt"]);
const brotli = promisify(zlib.brotliCompress), gzip = promisify(zlib.gzip);
const ways = [
  [".br", (data) => brotli(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length } })],
  [".gz", (data) => gzip(data, { level: 9 })],
];

const folder = process.argv[2];
if (!folder) {
  console.error("usage: node compress.mjs SITE_FOLDER");
  process.exit(2);
}
for (const name of await fs.readdir(folder)) {
  if (!kinds.has(path.extname(name))) continue;
  const file = path.join(folder, name);
  const st = await fs.stat(file);
  if (!st.isFile()) continue;
  let data = null;
  for (const [suffix, squeeze] of ways) {
    const copy = file + suffix;
    const old = await fs.stat(copy).catch(() => null);
    if (old && old.mtimeMs >= st.mtimeMs) continue;
    data ??= await fs.readFile(file);
    const out = await squeeze(data);
    if (out.length >= data.length) {
      await fs.rm(copy, { force: true });
      continue;
    }
    // Renamed into place, so the server never sends half a copy.
    const temp = `${copy}.${process.pid}.tmp`;
    await fs.writeFile(temp, out);
    await fs.rename(temp, copy);
  }
}
