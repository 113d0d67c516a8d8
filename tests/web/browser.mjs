// Headless Chromium (Debian's chromium, driven by playwright-core: no browser
// download) and the site served from a free port, for the tests and the
// benchmarks.
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { serve } from "../../platform/web/serve.mjs";

const candidates = [process.env.YARD_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"];

export function chromiumPath() {
  const found = candidates.find((p) => p && existsSync(p));
  if (!found) throw new Error("no Chromium found (Debian: apt-get install chromium; or set YARD_CHROMIUM)");
  return found;
}

export function launchBrowser() {
  // Chromium refuses its sandbox to root, and a container may lack the user
  // namespaces it needs; the browser loads only the site under test.
  const args = ["--autoplay-policy=no-user-gesture-required", "--no-sandbox"];
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

export function serveSite(site) {
  return serve(path.resolve(site), 0);
}

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
