#!/usr/bin/env bash
# The game in terminals that show pixels, on a virtual display (Xvfb, no
# GPU): xterm as a VT340 with 256 colour registers and with 16 (sixel),
# kitty (its graphics protocol, OpenGL in software) and mlterm (sixel, in
# whole cells). Matches on the first map as in
# front_ends.sh: idle, "one" (Player 1 on the Fake, Player 2 fires right
# every 1.5 s: one bullet at a time) and "bullets" (every 0.25 s). Then the
# time from start to the first picture on pseudo-terminals that answer as
# no terminal, tmux, xterm and kitty would, for this game and, when given,
# BEFORE_GAME (a build from before pixels, side by side).
#
#   bench/pixel_terminals.sh BUILD_DIR OUT_FILE [SECONDS] [BEFORE_GAME]
#
# Writes "name value" lines to OUT_FILE, the load average beside each
# figure; frames are counted as 40 a second, the game's fixed beat. The
# "one" match gives each terminal's bytes per picture of a bullet's flight
# as their mean and 95th percentile, beside the budget. What
# the game writes is recorded with script(1) and cut into pictures by their
# synchronized-output markers.
set -uo pipefail

[ $# -ge 2 ] || { sed -n '2,18s/^# \{0,1\}//p' "$0" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
OUT=$2
SECONDS_EACH=${3:-10}
BEFORE=${4:-}
GAME=$BUILD/game/yardgame
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
XVFB_PID=
TERM_PID=
: >"$OUT"

cleanup() {
  [ -n "$TERM_PID" ] && kill "$TERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT

FIGURES=$OUT
# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"

size() { stat -c %s "$1"; }
# pictures FILE FROM TO: the pictures begun in FILE's bytes FROM..TO.
pictures() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read()[int(sys.argv[2]):int(sys.argv[3])]; print(d.count(b"\x1b[?2026h"))' "$@"
}
# picture_sizes FILE FROM TO: the mean and the 95th percentile of the
# pictures' sizes in bytes there, each picture from its synchronized-output
# start to its end.
picture_sizes() {
  python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[int(sys.argv[2]):int(sys.argv[3])]
sizes = []
at = d.find(b"\x1b[?2026h")
while at >= 0:
    end = d.find(b"\x1b[?2026l", at)
    if end < 0:
        break
    sizes.append(end + 8 - at)
    at = d.find(b"\x1b[?2026h", end)
sizes.sort()
if not sizes:
    print("0 0")
else:
    print("%.1f %d" % (sum(sizes) / len(sizes), sizes[min(len(sizes) - 1, (95 * len(sizes) + 99) // 100 - 1)]))
' "$@"
}
# What one picture of a bullet's flight may cost, as its mean and its 95th
# percentile.
BYTES_BUDGET=600

# The process named NAME that ROOT started, or one of its children did.
descendant() {
  local todo=("$1") p c
  while ((${#todo[@]})); do
    p=${todo[-1]}
    unset 'todo[-1]'
    for c in $(pgrep -P "$p"); do
      [ "$(ps -o comm= -p "$c")" = "$2" ] && { echo "$c"; return 0; }
      todo+=("$c")
    done
  done
  return 1
}

shoot_one() { shoot xkey 1.5; }
shoot_many() { shoot xkey 0.25; }

# match TERMINAL KIND: the game in a fresh terminal, into a match, measured.
match() {
  local terminal=$1 kind=$2 cmd pid shooter=true sp c0 c1 t0 t1 s0 s1 n frames file=$WORK/written-$1-$2
  local run="cd '$SRC' && unset DISPLAY && exec script -q -f -c '$GAME' '$file'"
  case $terminal in
    xterm) cmd=(xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 256'
                -fn 6x13 -geometry 80x25 -title yard-bench -e sh -c "$run") ;;
    xterm16) cmd=(xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 16'
                  -fn 6x13 -geometry 80x25 -title yard-bench -e sh -c "$run") ;;
    mlterm) cmd=(mlterm -O none -g 80x25 --title yard-bench -e sh -c "$run") ;;
    kitty) cmd=(kitty --config NONE -o window_padding_width=0 -o remember_window_size=no
                -o initial_window_width=80c -o initial_window_height=25c --title yard-bench sh -c "$run") ;;
  esac
  DISPLAY=$XDISPLAY LIBGL_ALWAYS_SOFTWARE=1 "${cmd[@]}" >/dev/null 2>&1 &
  TERM_PID=$!
  DISPLAY=$XDISPLAY timeout 10 xdotool search --sync --name '^yard-bench$' >/dev/null 2>&1 ||
    { log "$terminal: no window"; kill "$TERM_PID"; TERM_PID=; return; }
  DISPLAY=$XDISPLAY xdotool mousemove 100 100
  # The title menu is the first picture on the 40 x 25 screen.
  for _ in $(seq 300); do
    [ -f "$file" ] && grep -qaF $'\e[?1049h' "$file" && break
    sleep 0.05
  done
  sleep 0.5
  pid=$(descendant "$TERM_PID" yardgame) || { log "$terminal: no game"; kill "$TERM_PID"; TERM_PID=; return; }
  blind_into_match xkey
  if [ "$kind" != idle ]; then onto_fake xkey; fi
  [ "$kind" = one ] && shooter=shoot_one
  [ "$kind" = bullets ] && shooter=shoot_many
  log "$terminal: $kind match, $SECONDS_EACH s"
  "$shooter" &
  sp=$!
  sleep 0.5
  c0=$(cpu_ticks "$pid")
  s0=$(size "$file")
  t0=$(now)
  sleep "$SECONDS_EACH"
  c1=$(cpu_ticks "$pid")
  s1=$(size "$file")
  t1=$(now)
  kill "$sp" 2>/dev/null
  wait "$sp" 2>/dev/null
  frames=$(calc "($t1 - $t0) * 40")
  n=$(pictures "$file" "$s0" "$s1")
  fig "${terminal}_${kind}_load" "$(load)"
  fig "${terminal}_${kind}_cpu_pct" "$(calc "($c1 - $c0) * 100 / $(getconf CLK_TCK) / ($t1 - $t0)")"
  fig "${terminal}_${kind}_pictures_per_frame" "$(calc "$n / $frames")"
  fig "${terminal}_${kind}_bytes_per_picture" "$(calc "$n ? ($s1 - $s0) / $n : 0")"
  if [ "$kind" = one ]; then
    local sizes
    read -r -a sizes <<<"$(picture_sizes "$file" "$s0" "$s1")"
    fig "${terminal}_one_bytes_mean" "${sizes[0]}"
    fig "${terminal}_one_bytes_p95" "${sizes[1]}"
    fig "${terminal}_one_bytes_budget" "$BYTES_BUDGET"
    awk -v m="${sizes[0]}" -v p="${sizes[1]}" -v b="$BYTES_BUDGET" 'BEGIN { exit !(m <= b && p <= b) }' ||
      log "$terminal: a bullet's pictures over the budget of $BYTES_BUDGET B (mean ${sizes[0]}, 95th percentile ${sizes[1]})"
  fi
  xkey Escape
  sleep 0.3
  kill "$TERM_PID" 2>/dev/null
  wait "$TERM_PID" 2>/dev/null
  TERM_PID=
}

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v script >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  XDISPLAY=:$(head -1 "$WORK/display")
  for terminal in xterm xterm16 kitty mlterm; do
    if command -v "${terminal%16}" >/dev/null; then
      for kind in idle one bullets; do match "$terminal" "$kind"; done
    else
      log "$terminal skipped: not installed"
    fi
  done
else
  log "terminals skipped: needs Xvfb, xdotool and script"
fi

# Start to the first picture, alternating the builds run by run.
start() { (cd "$SRC/maps" && python3 "$SRC/bench/answering_pty.py" "$1" "$2" 1) | awk '{ print $1 }'; }
for profile in silent cells sixel kitty; do
  : >"$WORK/start-now"
  : >"$WORK/start-before"
  for _ in 1 2 3 4 5; do
    start "$profile" "$GAME" >>"$WORK/start-now"
    [ -n "$BEFORE" ] && start "$profile" "$BEFORE" >>"$WORK/start-before"
  done
  fig "start_${profile}_s" "$(median <"$WORK/start-now")"
  [ -n "$BEFORE" ] && fig "start_${profile}_before_s" "$(median <"$WORK/start-before")"
  fig "start_${profile}_load" "$(load)"
done
