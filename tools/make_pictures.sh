#!/usr/bin/env bash
# Makes the README's pictures, docs/title.png and docs/match.png, from the
# headless game's own screens: the golden dumps of the title menu and of the
# first frame of a match on map 1. Both tests that compare those dumps run
# first, so a picture never shows a screen the game no longer draws. The cells
# become pixels through the window's renderer (yard_screenshot), at the 4:3
# shape of the screen (1600 x 1200).
#
#   tools/make_pictures.sh [BUILD_DIR]     (default: build)
#
# Needs what ./yard test installs (ImageMagick's convert among it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake -S . -B "$build" -DYARD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target yard_screenshot game_start_test game_match_test
"$build"/tests/game_start_test --gtest_brief=1 --gtest_filter=TitleMenu.Golden
"$build"/tests/game_match_test --gtest_brief=1 --gtest_filter=ArenaMatch.FirstFrameGolden

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
picture() {  # picture GOLDEN NAME
  "$build"/tools/yard_screenshot "tests/golden/$1.txt" "$tmp/$2.ppm" --aspect
  # No time stamps or other metadata: the same screen gives the same file.
  convert "$tmp/$2.ppm" -bordercolor black -border 40 -strip -define png:exclude-chunks=date,time "docs/$2.png"
  echo "docs/$2.png"
}
picture game_title title
picture game_first_frame match
