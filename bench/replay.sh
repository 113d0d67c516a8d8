#!/usr/bin/env bash
# Figures of recorded matches (bench/replay_figures.cpp): record size per
# minute, share link length, the jump to the end of a 3-minute match, and
# recording's cost beside a frame without it, with the load average. The
# jump's budget (50 ms) is checked, and seen to fail on a slowed copy (each
# jump made 100 times over) so that it is known to be able to.
#
#   bench/replay.sh BUILD_DIR [OUT_FILE]
#
# With FIGURES set (bench/run.sh does), the figures go there too.
set -uo pipefail
BUILD=$1
OUT=${2:-}
SRC=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"
report() {
  echo "$1"
  [ -z "$OUT" ] || echo "$1" >>"$OUT"
}
bin=$BUILD/bench/replay_figures
if [ ! -x "$bin" ]; then
  report "SKIP replay figures: $bin is not built (-DYARD_BENCH=ON)"
  exit 0
fi
budget_ms=50
jump() { awk '$1 == "replay_jump_to_end_ms" { print $2 }'; }
load0=$(load)
results=$("$bin")
slowed=$("$bin" --slowed 100 | jump)
load1=$(load)
ms=$(echo "$results" | jump)
report "loadavg $load0 (before) $load1 (after)"
report "$results"
report "replay_jump_to_end_ms_slowed_100x $slowed"
if awk "BEGIN { exit !($ms < $budget_ms) }"; then
  report "PASS replay jump to the end: $ms ms < $budget_ms ms"
else
  report "FAIL replay jump to the end: $ms ms >= $budget_ms ms"
fi
if awk "BEGIN { exit !($slowed >= $budget_ms) }"; then
  report "PASS the slowed copy fails the jump budget: $slowed ms"
else
  report "FAIL the slowed copy passes the jump budget ($slowed ms): the budget cannot fail"
fi
[ -z "${FIGURES:-}" ] || echo "$results" | awk '{ print $1, $2 }' >>"$FIGURES"
