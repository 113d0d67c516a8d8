// Writes scripts of the site as one, in the order given, without their
// comments and blanks, printed by emscripten's own JavaScript printer (its
// acorn optimizer, which the build of the programs runs anyway): the names
// stay, so the page's globals and every call between the scripts are as
// written. Classic scripts share their top-level names through the window,
// so one file of several runs as they would one after another. (The printer
// takes the language as of ES2019: no `?.` in the site's scripts.)
//
// Style sheets (OUT.css) are joined the same way, without their comments.
//
//   node minify.mjs ACORN_OPTIMIZER OUT.js IN.js...
//   node minify.mjs ACORN_OPTIMIZER OUT.css IN.css...
import { execFileSync } from "node:child_process";
import { readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";

const [optimizer, output, ...inputs] = process.argv.slice(2);
if (!inputs.length) {
  console.error("usage: node minify.mjs ACORN_OPTIMIZER OUT IN...");
  process.exit(2);
}
// Renamed into place: a stopped build leaves no half a file.
const temp = `${output}.${process.pid}.tmp`;
let code;
if (output.endsWith(".css")) {
  // (No string of the site's style sheets holds a comment's opening.)
  code = inputs.map((f) => readFileSync(f, "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/\n\s*\n/g, "\n").trim())
    .join("\n") + "\n";
} else {
  // Each ends its last statement: a file without a final semicolon does not
  // run on into the next.
  writeFileSync(temp, inputs.map((f) => `${readFileSync(f, "utf8")}\n;\n`).join(""));
  try {
    code = execFileSync(process.execPath, [optimizer, temp, "minifyWhitespace"], { maxBuffer: 64 << 20 });
  } catch (err) {
    rmSync(temp, { force: true });
    console.error(`minify.mjs: ${inputs.join(" ")} could not be printed (${err.message})`);
    process.exit(1);
  }
  if (!code.length) {
    rmSync(temp, { force: true });
    console.error(`minify.mjs: nothing came of ${inputs.join(" ")}`);
    process.exit(1);
  }
}
writeFileSync(temp, code);
renameSync(temp, output);
