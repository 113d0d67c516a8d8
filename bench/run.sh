#!/usr/bin/env bash
# Runs the benchmarks and the whole-program figures of a build and checks
# them against the budgets.
#
#   bench/run.sh BUILD_DIR [--report] [--quick] [--full] [--programs]
#
#   --report  exit with status 0 even when a budget fails or a figure is
#             missing (by default either gives status 1)
#   --quick   10-second program runs and 400 frames instead of 30 s and 1,000
#   --full    also time the frames on a front end that only sleeps, as a
#             baseline for the real front ends' waits
#   --programs  only the whole-program figures, no benchmarks
#
# What it measures goes to BUILD_DIR/bench-results/; the summary ends with
# one PASS or FAIL line per budget, and a figure that could not be measured
# fails its budget with the reason.
set -uo pipefail

usage() {
  sed -n '4,13s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

[ $# -ge 1 ] || usage
BUILD=$(cd "$1" 2>/dev/null && pwd) || usage
shift
REPORT=() QUICK=0 FULL=0 BENCH=1
for a in "$@"; do
  case $a in
    --report) REPORT=(--report) ;;
    --strict) ;;  # the default now; still taken
    --quick) QUICK=1 ;;
    --full) FULL=1 ;;
    --programs) BENCH=0 ;;
    *) usage ;;
  esac
done

RUN_SECONDS=30 FRAMES=1000 REPS=5
((QUICK)) && RUN_SECONDS=10 FRAMES=400 REPS=3

SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$BUILD/bench-results
GAME=$BUILD/game/yardgame
PACING=$BUILD/bench/frame_pacing
rm -rf "$OUT"
mkdir -p "$OUT"
FIGURES=$OUT/figures.txt  # "name value" lines for the summary
: >"$FIGURES"
TMUX_RUNS=0
TMUX_CMD=(true)
XVFB_PID=
XDISPLAY=

# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"

cleanup() {
  stop_tmux
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  return 0
}
trap cleanup EXIT

# The bench's own figures first: a period worked out wrongly would pass
# every budget it feeds.
python3 "$SRC/bench/frame_times_test.py" 2>"$OUT/frame_times_test.txt" ||
  { cat "$OUT/frame_times_test.txt" >&2; log "the frame period's own test failed"; exit 1; }

fig date "$(date -u +%Y-%m-%d)"
fig nproc "$(nproc)"
fig loadavg "$(load)"
fig reps "$REPS"

# measure PID PREFIX [KEYS_FUNCTION]: CPU per cent of one core over
# RUN_SECONDS (idle, or while the function sends keys), and the peak and
# current resident memory.
measure() {
  local pid=$1 prefix=$2 keys=${3:-} hz t0 c0 t1 c1
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$pid")
  t0=$(now)
  if [ -n "$keys" ]; then "$keys"; else sleep "$RUN_SECONDS"; fi
  c1=$(cpu_ticks "$pid")
  t1=$(now)
  fig "${prefix}_cpu_pct" "$(calc "($c1 - $c0) * 100 / $hz / ($t1 - $t0)")"
  fig "${prefix}_hwm_kb" "$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")"
  fig "${prefix}_rss_kb" "$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
}

# end_game PID TIME_FILE PREFIX: after the Esc key, the exit and the
# maximum resident set size that /usr/bin/time saw.
end_game() {
  local i
  for i in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$1" 2>/dev/null && log "$3: the game did not end on Esc" && kill "$1"
  sleep 0.2
  fig "${3}_maxrss_kb" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$2")"
}

# --- benchmarks ----------------------------------------------------------

((BENCH)) || { log "benchmarks skipped"; fig bench_missing "--programs: the benchmarks were not run"; }
for b in console_bench match_frame_bench diff_writer_bench pixels_bench; do
  ((BENCH)) || break
  exe=$BUILD/bench/$b
  if [ ! -x "$exe" ]; then
    log "$b: not built (its front end is not in this build)"
    continue
  fi
  log "$b, $REPS repetitions"
  "$exe" --benchmark_repetitions="$REPS" --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
    --benchmark_out="$OUT/$b.json" --benchmark_out_format=json >"$OUT/$b.txt" 2>&1 ||
    { log "$b failed: $OUT/$b.txt"; fig bench_missing "$b failed (bench-results/$b.txt)"; }
done

# --- the game in a terminal (tmux) -----------------------------------------

# The game takes the terminal only when there is no display to open a
# window on.
TERM_ENV="unset DISPLAY WAYLAND_DISPLAY; export COLORTERM=truecolor"

pane() { "${TMUX_CMD[@]}" capture-pane -p -t bench 2>/dev/null; }

# wait_for TEXT SECONDS: until the pane shows the text (blanks left out:
# each cell of the 40 x 25 screen is two terminal columns wide); false on
# time-out.
wait_for() {
  local end
  end=$(calc "$(now) + $2")
  while before "$end"; do
    pane | tr -d ' ' | grep -qF -- "${1// /}" && return 0
    sleep 0.005
  done
  return 1
}

stop_tmux() { "${TMUX_CMD[@]}" kill-server 2>/dev/null; }

# Each run gets a tmux server of its own: a server that is still going away
# cannot take the next session.
start_tmux() {  # start_tmux COMMAND
  stop_tmux
  TMUX_RUNS=$((TMUX_RUNS + 1))
  TMUX_CMD=(tmux -L "yard-bench-$$-$TMUX_RUNS" -f /dev/null)
  "${TMUX_CMD[@]}" new-session -d -x 80 -y 24 -s bench "cd '$SRC' && $TERM_ENV; $1; sleep 60"
}

# descendant PID NAME: the newest process of that name below the process.
descendant() {
  ps -eo pid=,ppid=,comm= | awk -v root="$1" -v name="$2" '
    { parent[$1] = $2; comm[$1] = $3 }
    END {
      for (p in parent) {
        if (comm[p] != name) continue
        for (q = p; q in parent && q != root && q > 1; q = parent[q]) {}
        if (q == root && p + 0 > best + 0) best = p
      }
      print best
    }'
}

# The game, under the shell and /usr/bin/time in the pane.
tmux_game_pid() { descendant "$("${TMUX_CMD[@]}" display -p -t bench '#{pane_pid}')" yardgame; }

# Title menu "1", map choice 1 and Enter: the match on the first map.
tmux_into_match() {
  wait_for "1) The Game" 10 || return 1
  "${TMUX_CMD[@]}" send-keys -t bench 1
  wait_for "Choice?" 5 || return 1
  "${TMUX_CMD[@]}" send-keys -t bench 1 Enter
  wait_for "P1 Health" 5
}

# Player 2 steps right and back left (it starts at the left edge of the
# first map), a key every 50 ms.
tmux_keys() {
  local end n=0 k
  end=$(calc "$(now) + $RUN_SECONDS")
  while before "$end"; do
    k=h
    ((n % 2)) && k=f
    "${TMUX_CMD[@]}" send-keys -t bench "$k"
    n=$((n + 1))
    sleep 0.05
  done
  fig terminal_keys_per_s "$(calc "$n / $RUN_SECONDS")"
}

tmux_match() {  # tmux_match idle|keys
  local mode=$1 keys= pid
  [ "$mode" = keys ] && keys=tmux_keys
  log "terminal: $mode match, $RUN_SECONDS s"
  start_tmux "/usr/bin/time -v -o '$OUT/time-terminal-$mode.txt' '$GAME'"
  if ! tmux_into_match; then
    log "terminal: the match did not start"
    fig memory_missing "terminal, $mode match: the match did not start"
    pane >"$OUT/pane-terminal-$mode.txt"
    return
  fi
  pid=$(tmux_game_pid)
  [ -n "$pid" ] || { log "terminal: no game process found"; fig memory_missing "terminal: no game process found"; return; }
  measure "$pid" "terminal_$mode" $keys
  pane | tr -d ' ' | grep -qF "P1Health" || log "terminal: the match was no longer on the screen at the end"
  "${TMUX_CMD[@]}" send-keys -t bench Escape
  end_game "$pid" "$OUT/time-terminal-$mode.txt" "terminal_$mode"
}

if [ -x "$GAME" ] && have tmux && have /usr/bin/time; then
  # Start to title menu, three times; the median. The pane notes when it
  # starts the game.
  log "terminal: start to title menu, 3 runs"
  for _ in 1 2 3; do
    rm -f "$OUT/started"
    start_tmux "date +%s.%N >'$OUT/started' && exec '$GAME'"
    if wait_for "1) The Game" 10; then
      calc "$(now) - $(cat "$OUT/started")" >>"$OUT/title-terminal.txt"
    fi
  done
  if [ -s "$OUT/title-terminal.txt" ]; then
    fig terminal_title_s "$(median <"$OUT/title-terminal.txt")"
  else
    fig title_missing "the title menu did not show in tmux within 10 s"
  fi
  tmux_match idle
  tmux_match keys
  if [ -x "$PACING" ]; then
    log "terminal: frame pacing, $FRAMES frames"
    start_tmux "'$PACING' --frames $FRAMES '$OUT/pacing-terminal.txt'"
    end=$(calc "$(now) + $FRAMES * 0.03 + 20")
    while [ ! -s "$OUT/pacing-terminal.txt" ] && before "$end"; do sleep 0.5; done
  fi
  stop_tmux
else
  log "terminal figures skipped: they need $GAME, tmux and /usr/bin/time"
  fig title_missing "needs $GAME, tmux and /usr/bin/time"
  fig memory_missing "needs $GAME, tmux and /usr/bin/time"
fi

# --- the game in a window (Xvfb) -------------------------------------------

# window_in_match WINDOW: whether it shows the playfield, whose frame is the
# only large area of light grey (palette colour 7) on the game's screens.
window_in_match() {
  have import || return 0
  DISPLAY=$XDISPLAY import -window "$1" -depth 8 "ppm:$OUT/window.ppm" 2>/dev/null || return 0
  python3 - "$OUT/window.ppm" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pixels = data[pos + 1:]
# More than 2% of the pixels (the frame is about 4%, grey text on the menus
# well under 1%).
sys.exit(0 if pixels.count(b"\xaa\xaa\xaa") * 3 * 100 > 2 * len(pixels) else 1)
EOF
}

window_keys() {
  local n=$((RUN_SECONDS * 20)) keys=()
  for ((i = 0; i < n; i += 2)); do keys+=(h f); done
  DISPLAY=$XDISPLAY xdotool key --delay 50 "${keys[@]}"
}

window_match() {  # window_match idle|keys
  local mode=$1 keys= tpid pid wid
  [ "$mode" = keys ] && keys=window_keys
  log "window: $mode match, $RUN_SECONDS s"
  (cd "$SRC" && DISPLAY=$XDISPLAY exec /usr/bin/time -v -o "$OUT/time-window-$mode.txt" "$GAME" \
    </dev/null >"$OUT/window-$mode.log" 2>&1) &
  tpid=$!
  wid=$(DISPLAY=$XDISPLAY timeout 10 xdotool search --sync --name '^Boltyard$' 2>/dev/null | head -1)
  if [ -z "$wid" ]; then
    log "window: no window appeared"
    kill "$tpid" 2>/dev/null
    return
  fi
  pid=$(descendant "$tpid" yardgame)
  if [ -z "$pid" ]; then
    log "window: no game process found"
    kill "$tpid" 2>/dev/null
    return
  fi
  DISPLAY=$XDISPLAY xdotool mousemove 640 512
  # The calibration second, then the title menu's "1" and map choice 1.
  sleep 1.5
  blind_into_match xkey
  if ! window_in_match "$wid"; then
    log "window: the match did not start"
    kill "$pid" 2>/dev/null
    wait "$tpid" 2>/dev/null
    return
  fi
  measure "$pid" "window_$mode" $keys
  DISPLAY=$XDISPLAY xdotool key Escape
  end_game "$pid" "$OUT/time-window-$mode.txt" "window_$mode"
  wait "$tpid" 2>/dev/null
}

if [ -x "$GAME" ] && [ -n "$(find "$BUILD/platform/window" -name '*.a' 2>/dev/null)" ] && start_xvfb "$OUT"; then
  window_match idle
  window_match keys
  if [ -x "$PACING" ]; then
    log "window: frame pacing, $FRAMES frames"
    (cd "$SRC" && DISPLAY=$XDISPLAY "$PACING" --frames "$FRAMES" "$OUT/pacing-window.txt" </dev/null \
      >"$OUT/pacing-window.log" 2>&1)
  fi
else
  log "window figures skipped: they need the window front end, Xvfb and xdotool"
fi

if ((FULL)) && [ -x "$PACING" ]; then
  log "sleeping front end: frame pacing, $FRAMES frames"
  "$PACING" --sleep --frames "$FRAMES" "$OUT/pacing-sleep.txt"
fi

log "the real game through the real front ends"
"$SRC/bench/front_ends.sh" "$BUILD" "$OUT/front-ends.txt" "$GAME" "$((QUICK ? 10 : 20))"
log "pixels in xterm and kitty, and the start on answering pseudo-terminals"
"$SRC/bench/pixel_terminals.sh" "$BUILD" "$OUT/pixel-terminals.txt" "$((QUICK ? 10 : 20))"

if [ -x "$BUILD/tests/window_tools/window_pads" ]; then
  log "the window's gamepads"
  "$SRC/bench/pads.sh" "$BUILD" "$OUT/pads.txt" "" "$((QUICK ? 5 : 10))"
fi

WEB_STATUS=0
if [ ! -d "$SRC/build-web/site" ]; then
  log "browser figures not measured: there is no build-web/site (./yard bench builds it)"
  WEB_STATUS=1
else
  log "browser build, headless Chromium"
  node "$SRC/bench/web.mjs" "$SRC/build-web/site" | tee "$OUT/web.txt"
  WEB_STATUS=${PIPESTATUS[0]}
  log "online play: relay and pages, headless Chromium"
  node "$SRC/bench/online.mjs" "$SRC/build-web/site" | tee "$OUT/online.txt"
  ((PIPESTATUS[0] == 0)) || WEB_STATUS=1
  log "gamepads and touch on the game page, headless Chromium"
  node "$SRC/bench/pads_web.mjs" "$SRC/build-web/site" | tee "$OUT/pads-web.txt"
  ((PIPESTATUS[0] == 0)) || WEB_STATUS=1
  node "$SRC/bench/web_worker.mjs" "$SRC/build-web/site" | tee "$OUT/web-worker.txt"; ((PIPESTATUS[0] == 0)) || WEB_STATUS=1  # the program in its worker
  node "$SRC/bench/datagram.mjs" "$SRC/build-web/site" | tee "$OUT/datagram.txt"; ((PIPESTATUS[0] == 0)) || WEB_STATUS=1  # the players' direct link under loss
fi
FIGURES=$FIGURES "$SRC/bench/replay.sh" "$BUILD" "$OUT/replay.txt"  # recorded matches: sizes, link, jump, recording cost
python3 "$SRC/bench/summary.py" "$OUT" "${REPORT[@]}" | tee "$OUT/summary.txt"
STATUS=${PIPESTATUS[0]}
# The replay figures' own budget lines count too, and so does their absence.
if ((!${#REPORT[@]})) && grep -qE '^(FAIL|SKIP)' "$OUT/replay.txt" 2>/dev/null; then
  log "a replay budget failed or was not measured: $OUT/replay.txt"
  STATUS=1
fi
# The browser's budgets count like the others.
if ((!${#REPORT[@]} && WEB_STATUS && !STATUS)); then
  log "a browser budget failed or was not measured (above)"
  STATUS=1
fi
exit "$STATUS"
