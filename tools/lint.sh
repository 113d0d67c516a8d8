#!/usr/bin/env bash
# The house style, checked: the C++ sources by clang-format (.clang-format),
# the JavaScript of the site, its server and relay, the browser tests and the
# benchmarks by ESLint (tests/web/eslint.config.mjs). Generated files are left
# out. With --fix, the C++ sources are formatted in place instead.
#
#   tools/lint.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^platform/tables.cpp$')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
tests/web/npm_ci.sh
tests/web/node_modules/.bin/eslint --config tests/web/eslint.config.mjs platform/web tests/web bench tools
echo "PASS: the C++ sources are formatted and ESLint finds nothing"
