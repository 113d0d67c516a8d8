// Makes the program's view constants from the wire's one description
// (platform/web/site/wire.js), so the buffer the page fills and the program
// reads are laid out as the wire says.
//
//   node tools/gen_wire_header.mjs OUTPUT_HEADER
import { writeFileSync } from "node:fs";

import "../platform/web/site/wire.js";

const wire = globalThis.YardWire;
const constants = {
  kViewHeader: wire.VIEW_HEADER,
  kViewCursor: wire.FLAG_CURSOR,
  kViewInsert: wire.FLAG_INSERT,
  kViewGraphics: wire.FLAG_GRAPHICS,
  kViewMaxColumns: wire.MAX_COLUMNS,
  kViewMaxRows: wire.MAX_ROWS,
  kViewGraphicsColumns: wire.GRAPHICS_COLUMNS,
  kViewGraphicsRows: wire.GRAPHICS_ROWS,
};
const lines = Object.entries(constants).map(([k, v]) => {
  if (!Number.isInteger(v)) throw new Error(`${k} is not a whole number`);
  return `inline constexpr int ${k} = ${v};`;
});
writeFileSync(process.argv[2], "// Made by the build from platform/web/site/wire.js; edit that file, not this one.\n" +
  "#pragma once\n\nnamespace yard::wire {\n\n" + lines.join("\n") + "\n\n}  // namespace yard::wire\n");
