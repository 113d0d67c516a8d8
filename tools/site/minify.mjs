// Writes a script of the site without its comments and blanks, printed by
// emscripten's own JavaScript printer (its acorn optimizer, which the build
// of the programs runs anyway): the names stay, so the page's globals and
// every call between the scripts are as written.
//
//   node minify.mjs ACORN_OPTIMIZER IN.js OUT.js
import { execFileSync } from "node:child_process";
import { renameSync, writeFileSync } from "node:fs";

const [optimizer, input, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node minify.mjs ACORN_OPTIMIZER IN.js OUT.js");
  process.exit(2);
}
const code = execFileSync(process.execPath, [optimizer, input, "minifyWhitespace"], { maxBuffer: 64 << 20 });
if (!code.length) {
  console.error(`minify.mjs: nothing came of ${input}`);
  process.exit(1);
}
// Renamed into place: a stopped build leaves no half a script.
const temp = `${output}.${process.pid}.tmp`;
writeFileSync(temp, code);
renameSync(temp, output);
