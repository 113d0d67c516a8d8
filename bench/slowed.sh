#!/usr/bin/env bash
# The benchmarks' own check: copies of the programs built from the same
# source, each slowed on purpose by the build option YARD_SLOWED (which no
# other build sets), measured beside the real programs. Each budget must
# fail on the copies it is there to catch, and the check fails otherwise.
#
#   bench/slowed.sh BUILD_DIR [SECONDS] [--web]
#
#   beat     the game on a 50 ms beat instead of 25 ms
#   pause    2 ms of busy loop in each frame's pause
#   repaint  every picture repainted whole, in the terminal and the window;
#            in the browser, every frame's picture handed to the page and
#            drawn whole
#   page     (--web) 2 ms of busy loop on the page's main thread for each
#            picture it draws
#   worker   (--web) 2 ms of busy loop in the program's worker before each
#            timed sleep: the front end's frame wait
#
# With --web the browser build is measured too, beside a page, a worker, a
# repaint and a beat copy of it.
#
# BUILD_DIR is a benchmark build (./yard bench makes build-bench); the copies
# are built beside it, in BUILD_DIR-slowed-KIND. SECONDS is each match's
# length (8 by default). With --web, build-web beside the sources is measured
# too, against copies built in build-web-slowed-KIND. Writes, under
# BUILD_DIR/slowed/, each run's figures and budgets and table.md: each
# budget, today's verdict and figure, and for each copy whether it was
# caught.
set -uo pipefail

[ $# -ge 1 ] || { sed -n '2,28s/^# \{0,1\}//p' "$0" >&2; exit 2; }
BUILD=$(cd "$1" && pwd) || exit 2
shift
SECONDS_EACH=8 WEB=0
for a in "$@"; do
  case $a in
    --web) WEB=1 ;;
    *) SECONDS_EACH=$a ;;
  esac
done
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$BUILD/slowed
rm -rf "$OUT"
mkdir -p "$OUT"
FIGURES=/dev/null
# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"

jobs=$(($(nproc) < 6 ? $(nproc) : 6))
copy() {  # copy KIND: the slowed copy's build folder, built
  local dir=$BUILD-slowed-$1
  cmake -S "$SRC" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DYARD_TESTS=OFF -DYARD_BENCH=ON -DYARD_SLOWED="$1" \
    >"$OUT/build-$1.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" --target yardgame yard_window_module counting_preload window_floor terminal_floor \
      >>"$OUT/build-$1.log" 2>&1 || { log "the $1 copy did not build: $OUT/build-$1.log"; return 1; }
  echo "$dir"
}

# measure NAME BUILD: the real game through the real front ends, and the
# budgets on what it measured.
measure() {
  mkdir -p "$OUT/$1"
  log "$1: the game through its front ends, $SECONDS_EACH s a match (load $(load))"
  "$SRC/bench/front_ends.sh" "$2" "$OUT/$1/front-ends.txt" "$2/game/yardgame" "$SECONDS_EACH"
  python3 "$SRC/bench/summary.py" "$OUT/$1" --report >"$OUT/$1/summary.txt"
}

COPIES=(beat pause repaint)
DIRS=()
for kind in "${COPIES[@]}"; do
  log "building the $kind copy"
  dir=$(copy "$kind") || exit 1
  DIRS+=("$dir")
done
measure today "$BUILD"
for i in "${!COPIES[@]}"; do measure "${COPIES[$i]}" "${DIRS[$i]}"; done

if ((WEB)); then
  [ -d "$SRC/build-web/site" ] || { log "--web: there is no build-web/site to measure (./yard bench builds it)"; exit 1; }
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  WEB_COPIES=(page worker repaint beat)
  for kind in "${WEB_COPIES[@]}"; do
    log "building the $kind copy of the browser build"
    { emcmake cmake -S "$SRC" -B "$SRC/build-web-slowed-$kind" -DCMAKE_BUILD_TYPE=Release -DYARD_SLOWED=$kind &&
      cmake --build "$SRC/build-web-slowed-$kind" -j "$jobs"; } >"$OUT/build-web-$kind.log" 2>&1 ||
      { log "the $kind copy of the browser build did not build: $OUT/build-web-$kind.log"; exit 1; }
  done
  for kind in today "${WEB_COPIES[@]}"; do
    site=$SRC/build-web-slowed-$kind/site
    [ "$kind" = today ] && site=$SRC/build-web/site
    mkdir -p "$OUT/$kind"
    log "$kind: the browser build in headless Chromium (load $(load))"
    node "$SRC/bench/web.mjs" "$site" --runs 3 --json "$OUT/$kind/web-budgets.json" >"$OUT/$kind/web.txt"
  done
fi

python3 "$SRC/bench/slowed_table.py" "$OUT" | tee "$OUT/table.md"
exit "${PIPESTATUS[0]}"
