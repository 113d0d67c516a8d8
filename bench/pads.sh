#!/usr/bin/env bash
# The window's gamepads: how soon a press is a key in the key buffer, and
# what they cost, measured through the real window front end under Xvfb with
# SDL's virtual game controllers (the game as tests/window_tools/window_pads
# runs it).
#
#   bench/pads.sh BUILD_DIR OUT_FILE [BEFORE_GAME] [SECONDS]
#
# BUILD_DIR holds tests/window_tools/window_pads (a build with tests, or a
# benchmark build) and game/yardgame. BEFORE_GAME, when given, is a game built
# without gamepad support, measured in the same rounds for comparison.
# Writes "name value" lines to OUT_FILE:
#
#   pad_title_latency_ms, pad_match_latency_ms   press to key in the buffer,
#       median and max of 40 presses at odd moments (the program woken as a
#       pad's device would wake it)
#   pad_match_picture_ms   press to the next picture in a match (a shot)
#   cpu_{now,before}_{title,match}_pct   the game with no pad, idle
#   cpu_pad_{title,match}_pct            the game with one pad plugged in, idle
#   ..._wakeups_per_s                    beside each: how often its threads
#       woke (voluntary context switches)
#
# each CPU figure the median of three rounds of SECONDS (10 by default), the
# kinds taking turns within each round; the load average beside each.
set -uo pipefail

[ $# -ge 2 ] || { sed -n '2,24s/^# \{0,1\}//p' "$0" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
OUT=$2
BEFORE=${3:-}
SECONDS_EACH=${4:-10}
TOOL=$BUILD/tests/window_tools/window_pads
GAME=$BUILD/game/yardgame
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
XVFB_PID=
PIDS=()
: >"$OUT"

cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT

FIGURES=$OUT
# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"

for need in Xvfb xdotool; do
  command -v "$need" >/dev/null || { log "pads: $need is missing"; exit 1; }
done
[ -x "$TOOL" ] && [ -x "$GAME" ] || { log "pads: $TOOL or $GAME is not built"; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { log "pads: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$WORK/display")
XDISPLAY=$DISPLAY

# The tool's commands go through a FIFO; each is answered by one line, which
# say leaves in ANSWER.
SENT=0
ANSWER=
say() {
  echo "$1" >&7
  SENT=$((SENT + 1))
  ANSWER="error: no answer to $1"
  for _ in $(seq 3000); do
    if [ "$(wc -l <"$WORK/answers")" -ge "$SENT" ]; then
      ANSWER=$(sed -n "${SENT}p" "$WORK/answers")
      return
    fi
    sleep 0.01
  done
}
tap() { say "press $1 $2"; say "release $1 $2"; }

window_of() {  # window_of PID: waits for the game's window and the title menu
  timeout 10 xdotool search --sync --pid "$1" --name '^Boltyard$' >/dev/null 2>&1 || return 1
  xdotool mousemove 640 512
  sleep 1.5  # the calibration second
}

# start KIND: the game of that kind at its title menu; its pid in STARTED.
start() {
  case $1 in
    now) (cd "$SRC" && exec "$GAME") </dev/null >/dev/null 2>&1 & ;;
    before) (cd "$SRC" && exec "$BEFORE") </dev/null >/dev/null 2>&1 & ;;
    pad)
      rm -f "$WORK/commands" "$WORK/answers"
      mkfifo "$WORK/commands"
      : >"$WORK/answers"
      "$TOOL" "$WORK/commands" "$SRC/maps" <&- >"$WORK/answers" 2>/dev/null &
      ;;
  esac
  STARTED=$!
  PIDS+=("$STARTED")
  if [ "$1" = pad ]; then
    exec 7>"$WORK/commands"
    SENT=0
  fi
  window_of "$STARTED" || { log "pads: no window for $1"; return 1; }
  if [ "$1" = pad ]; then
    say "plug one"
    [ "$ANSWER" = ok ] || { log "pads: the pad did not plug in: $ANSWER"; return 1; }
    sleep 4.5  # its note has gone
  fi
}

into_match() {  # into_match KIND
  if [ "$1" = pad ]; then
    tap one leftshoulder
    sleep 0.3
    tap one leftshoulder
    tap one start
    sleep 0.8
  else
    blind_into_match xkey
    sleep 0.3
  fi
}

stop() {  # stop KIND
  if [ "$1" = pad ]; then exec 7>&-; fi
  kill "$STARTED" 2>/dev/null
  wait "$STARTED" 2>/dev/null
}

# wakeups PID: the times its threads went to sleep so far (each wait that
# ended is one).
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }

cpu() {  # cpu PID: per cent of one core, and wake-ups a second, over SECONDS_EACH
  local hz c0 c1 w0 w1
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$1")
  w0=$(wakeups "$1")
  sleep "$SECONDS_EACH"
  c1=$(cpu_ticks "$1")
  w1=$(wakeups "$1")
  awk "BEGIN { printf \"%.2f %.1f\\n\", ($c1 - $c0) * 100 / $hz / $SECONDS_EACH, ($w1 - $w0) / $SECONDS_EACH }"
}

# --- press to key --------------------------------------------------------
log "pads: press to key in the buffer, 40 presses at the title menu and in a match"
if start pad; then
  say "time one a 40"
  read -r _ _ med _ max <<<"$ANSWER"
  fig pad_title_latency_median_ms "$med"
  fig pad_title_latency_max_ms "$max"
  fig pad_title_latency_load "$(load)"
  into_match pad
  say "time one a 40"
  read -r _ _ med _ max _ _ pmed _ pmax <<<"$ANSWER"
  fig pad_match_latency_median_ms "$med"
  fig pad_match_latency_max_ms "$max"
  fig pad_match_latency_load "$(load)"
  if [ -n "${pmed:-}" ]; then
    fig pad_match_picture_median_ms "$pmed"
    fig pad_match_picture_max_ms "$pmax"
  fi
  stop pad
fi

# --- CPU ------------------------------------------------------------------
kinds=(now pad)
[ -n "$BEFORE" ] && kinds=(before now pad)
for round in 1 2 3; do
  for kind in "${kinds[@]}"; do
    log "pads: round $round, $kind, ${SECONDS_EACH} s at the title menu and ${SECONDS_EACH} s in an idle match"
    start "$kind" || continue
    echo "$(cpu "$STARTED") $(load)" >>"$WORK/cpu-$kind-title"
    into_match "$kind"
    echo "$(cpu "$STARTED") $(load)" >>"$WORK/cpu-$kind-match"
    stop "$kind"
  done
done
for kind in "${kinds[@]}"; do
  for where in title match; do
    f=$WORK/cpu-$kind-$where
    [ -s "$f" ] || continue
    name=cpu_${kind}_${where}_pct
    [ "$kind" = pad ] && name=cpu_pad_${where}_pct
    fig "$name" "$(cut -d' ' -f1 "$f" | median)"
    fig "${name%_pct}_wakeups_per_s" "$(cut -d' ' -f2 "$f" | median)"
    fig "${name%_pct}_load" "$(cut -d' ' -f3 "$f" | median)"
  done
done
cat "$OUT"
