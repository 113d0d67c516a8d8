#!/usr/bin/env bash
# The browser build's tests: the rules as WebAssembly under Node against the
# native build, then the site in headless Chromium.
#
#   tests/web/run.sh NATIVE_BUILD WEB_BUILD
#
# NATIVE_BUILD holds yard_parity and yard_screenshot (a build with tests);
# WEB_BUILD is an emscripten build of the project.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
native=$(cd "$1" && pwd)
web=$(cd "$2" && pwd)

"$here/npm_ci.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$native/tests/web/yard_parity" "$source/maps" >"$scratch/native.txt"
# Node's own fetch would stand in for the file reads emscripten makes.
node --no-experimental-fetch "$web/tests/web/yard_parity.js" /builtin >"$scratch/web.txt"
if ! cmp -s "$scratch/native.txt" "$scratch/web.txt"; then
  diff -u "$scratch/native.txt" "$scratch/web.txt" | head -40 || true
  echo "FAIL: the WebAssembly build's pictures differ from the native build's ($web)" >&2
  exit 1
fi
echo "PASS: $(grep -c '^picture' "$scratch/native.txt") pictures of a scripted match and editing session equal under Node ($web)"

YARD_SITE="$web/site" YARD_SCREENSHOT="$native/tools/yard_screenshot" \
  node --test --test-concurrency=2 "$here"/*_test.mjs
