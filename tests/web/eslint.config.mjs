// The linter of the site's JavaScript, its server and relay, and the tests and
// benchmarks that drive them: eslint's recommended rules, with each file's
// globals (the page's classic scripts share theirs through the window).
import js from "@eslint/js";
import globals from "globals";

// The page's own globals: each classic script of the site defines one, and
// the tests reach them in the page.
const page = Object.fromEntries(["YardPage", "YardStorage", "YardContract", "YardOnline", "YardPads", "YardHelp",
  "YardKeys", "YardShare", "YardLaunch", "YardMaps", "YardCheckModule", "YardPictureModule", "YardReplays",
  "YardScreenText", "YardWire", "Module", "YardOnlineLink", "YardOnlineHost", "YardDatagram",
  "YardMapChecks", "YardStorageRoom", "YardLinkData", "YardOnDemand"]
  .map((name) => [name, "writable"]));

export default [
  { ignores: ["**/node_modules/**", "build*/**", "platform/web/storage_sync.js"] },
  js.configs.recommended,
  {
    files: ["platform/web/site/**/*.js"],
    languageOptions: {
      sourceType: "script",
      globals: { ...globals.browser, ...page },
    },
    rules: {
      "no-unused-vars": ["error", { vars: "local", args: "none", caughtErrors: "none" }],
      "no-redeclare": ["error", { builtinGlobals: false }],
    },
  },
  {
    // The program's worker.
    files: ["platform/web/site/program_worker.js"],
    languageOptions: { globals: { ...globals.worker } },
  },
  {
    files: ["**/*.mjs"],
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser, ...page } },
    rules: { "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }] },
  },
];
