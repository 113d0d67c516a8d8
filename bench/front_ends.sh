#!/usr/bin/env bash
# The real game through its real front ends: the terminal front end writing
# into a pseudo-terminal (a tmux pane of 80 x 24) and the window front end
# under Xvfb (1280 x 1024, no GPU). Each match is on the first map, in three
# kinds:
#
#   idle     nobody moves
#   fake     Player 1 has stepped up onto the Fake in the corner and stands
#   bullets  as fake, and Player 2 fires to the right every 0.25 s (two or
#            three bullets in flight all the time, flying under Player 1)
#
# and "one": a single bullet at a time (one shot every 1.5 s), for the bytes
# of a frame where one bullet moves; in the terminal only "bullets256": the
# bullets match without COLORTERM, on the 256-colour path. In both, "keys":
# Player 2 steps right and back left at 33 keys a second, sent two at a time
# as a fast typist's keys come. In the window, the idle, one and bullets
# matches are each followed by as long a run of window_floor, the bare SDL
# program that changes one cell every 25 ms, sent the same keys; in the
# terminal, the bullets matches are each preceded and followed by as long a
# run of terminal_floor, an ncurses program that does the same, in the same
# pane of the same tmux server.
#
#   bench/front_ends.sh BUILD_DIR OUT_FILE [GAME] [SECONDS]
#
# FRONT_ENDS (terminal and window by default) names the front ends to run.
# GAME defaults to BUILD_DIR/game/yardgame (another build's game can be
# measured with this build's counting library; WINDOW_NAME is the title its
# window has, Boltyard by default). Writes "name value" lines to
# OUT_FILE: for each front end and kind, CPU per cent of one core, pictures,
# allocations and (terminal) bytes per frame, the CPU of the terminal (tmux's
# server) or the X server the game makes work, with the load average beside
# each; for the bullets matches the frame period from the times of the
# game's own pictures (frame_times.py). Frames are counted as 40 a second,
# the game's fixed beat. A match that cannot be measured is tried once more
# and otherwise leaves a PREFIX_missing line with the reason. CPU is the time
# the scheduler counted on a CPU for all the process's threads.
set -uo pipefail

[ $# -ge 2 ] || { sed -n '2,36s/^# \{0,1\}//p' "$0" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
FIGURES=$2
GAME=${3:-$BUILD/game/yardgame}
SECONDS_EACH=${4:-10}
PRELOAD=$BUILD/bench/counting_preload.so
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
XVFB_PID=
TMUX_CMD=(tmux -L "yard-front-ends-$$" -f /dev/null)
XDISPLAY=
: >"$FIGURES"

cleanup() {
  "${TMUX_CMD[@]}" kill-server 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT

# shellcheck source=bench/shell_helpers.sh
. "$SRC/bench/shell_helpers.sh"

# counts PID FILE: one line of the preloaded counters, appended to FILE.
counts() {
  local before
  before=$( (wc -l <"$2") 2>/dev/null || echo 0)
  kill -USR2 "$1"
  for _ in $(seq 200); do
    [ "$( (wc -l <"$2") 2>/dev/null || echo 0)" -gt "$before" ] && return 0
    sleep 0.01
  done
  return 1
}

# missing PREFIX REASON: why the figures of a match are not there, for the
# summary to say (a missing figure fails its budget).
missing() {
  log "$1: $2"
  fig "${1}_missing" "$2"
}

# measure PID PREFIX COUNTS_FILE SHOOTER SERVER_PID: CPU of the game and of
# the server that shows it, and the counters' growth per frame, over
# SECONDS_EACH while SHOOTER (a function, or "true") runs.
measure() {
  local pid=$1 prefix=$2 file=$3 shooter=$4 server=${5:-} c0 c1 s0 s1 t0 t1 frames sp
  "$shooter" &
  sp=$!
  sleep 0.5  # the first shots are in flight
  counts "$pid" "$file" || { missing "$prefix" "the game gave no counts"; kill "$sp" 2>/dev/null; return 1; }
  rm -f "$file.times"
  c0=$(cpu_ns "$pid")
  [ -n "$server" ] && s0=$(cpu_ns "$server")
  t0=$(now)
  sleep "$SECONDS_EACH"
  c1=$(cpu_ns "$pid")
  [ -n "$server" ] && s1=$(cpu_ns "$server")
  t1=$(now)
  kill "$sp" 2>/dev/null
  wait "$sp" 2>/dev/null
  if ! counts "$pid" "$file"; then
    missing "$prefix" "the game had ended or gave no counts at the end of the interval"
    return 1
  fi
  if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
    missing "$prefix" "the server showing the game ended during the interval"
    return 1
  fi
  frames=$(calc "($t1 - $t0) * 40")
  fig "${prefix}_load" "$(load)"
  fig "${prefix}_cpu_pct" "$(calc "($c1 - $c0) / 1e7 / ($t1 - $t0)")"
  [ -n "$server" ] && fig "${prefix}_server_cpu_pct" "$(calc "($s1 - $s0) / 1e7 / ($t1 - $t0)")"
  [ -f "$file.times" ] && [[ $prefix == *bullets* ]] && python3 "$SRC/bench/frame_times.py" "$file.times" "$prefix" >>"$FIGURES"
  [ -n "$KEYS_SENT" ] && [ -f "$KEYS_SENT" ] && fig "${prefix}_keys_per_s" "$(calc "$(wc -l <"$KEYS_SENT") / ($t1 - $t0 + 0.5)")"
  read -r a0 p0 w0 b0 e0 < <(sed -n 1p "$file")
  read -r a1 p1 w1 b1 e1 < <(sed -n 2p "$file")
  # SDL's and libX11's allocations for each key event they decode are shown
  # apart; the budget is on the rest.
  fig "${prefix}_allocs_per_frame" "$(calc "($a1 - $a0 - ($e1 - $e0)) / $frames")"
  fig "${prefix}_event_allocs_per_frame" "$(calc "($e1 - $e0) / $frames")"
  if [[ $prefix == terminal_* ]]; then
    fig "${prefix}_pictures_per_frame" "$(calc "($w1 - $w0) / $frames")"
    fig "${prefix}_bytes_per_frame" "$(calc "($b1 - $b0) / $frames")"
    fig "${prefix}_bytes_per_picture" "$(calc "($w1 - $w0) ? ($b1 - $b0) / ($w1 - $w0) : 0")"
  else
    fig "${prefix}_pictures_per_frame" "$(calc "($p1 - $p0) / $frames")"
  fi
  return 0
}

# --- terminal ---------------------------------------------------------------

pane() { "${TMUX_CMD[@]}" capture-pane -p -t fe 2>/dev/null | tr -d ' '; }
wait_pane() {
  for _ in $(seq 1000); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.01
  done
  return 1
}
tkey() { "${TMUX_CMD[@]}" send-keys -t fe "$@"; }
game_pid() {
  local root
  root=$("${TMUX_CMD[@]}" display -p -t fe '#{pane_pid}')
  pgrep -P "$root" -x yardgame || echo "$root"
}
shoot_terminal() { shoot tkey 0.25; }
shoot_terminal_one() { shoot tkey 1.5; }
# Two keys every 60 ms, 33 a second, on a schedule that a slow send does not
# push back; each pair noted in KEYS_SENT (two lines).
KEYS_SENT=
every_60ms() {  # every_60ms COMMAND...
  local next now
  next=${EPOCHREALTIME/./}
  while :; do
    "$@"
    printf '1\n1\n' >>"$KEYS_SENT"
    next=$((next + 60000))
    now=${EPOCHREALTIME/./}
    ((next > now)) && sleep "$(printf '0.%06d' $((next - now)))"
  done
}
step_terminal() { every_60ms tkey h f; }

mean() { printf '%s\n' "$@" | awk '{ n += $1 } END { printf "%.6f\n", n / NR }'; }

# terminal_match KIND TRY: false when the match could not be measured (its
# reason noted); each try has a tmux server of its own, so a server that is
# still going away, or one killed from outside, cannot take a match with it.
terminal_match() {
  local kind=$1 pid shooter=true colours="export COLORTERM=truecolor" server
  [ "$kind" = bullets256 ] && colours="unset COLORTERM"
  "${TMUX_CMD[@]}" kill-server 2>/dev/null
  TMUX_CMD=(tmux -L "yard-front-ends-$$-$kind-$2" -f /dev/null)
  rm -f "$WORK/c-terminal-$kind" "$WORK/c-terminal-$kind.times"
  local game="cd '$SRC' && unset DISPLAY WAYLAND_DISPLAY && $colours && YARD_COUNTS='$WORK/c-terminal-$kind' YARD_TIMES='$WORK/c-terminal-$kind.times' LD_PRELOAD='$PRELOAD' exec '$GAME'"
  # The bullets matches have the floor program before and after them in the
  # same pane, so a change of the machine's load during the match counts in
  # the floor too.
  FLOOR_RUNS=() FLOOR_CPU=()
  if [[ $kind == bullets* ]] && [ -x "$TERMINAL_FLOOR" ]; then
    "${TMUX_CMD[@]}" new-session -d -x 80 -y 24 -s fe "exec '$TERMINAL_FLOOR'" ||
      { missing "terminal_$kind" "tmux did not start a session"; return 1; }
    server=$("${TMUX_CMD[@]}" display -p '#{pid}')
    terminal_floor "$kind" before "$server" shoot_terminal
    "${TMUX_CMD[@]}" respawn-pane -k -t fe "$game" || { missing "terminal_$kind" "tmux did not start the game"; return 1; }
  else
    "${TMUX_CMD[@]}" new-session -d -x 80 -y 24 -s fe "$game" ||
      { missing "terminal_$kind" "tmux did not start a session"; return 1; }
  fi
  wait_pane "1)TheGame" || { missing "terminal_$kind" "no title menu in 10 s"; return 1; }
  tkey 1
  wait_pane "Choice?" || { missing "terminal_$kind" "no map menu in 10 s"; return 1; }
  tkey 1 Enter
  wait_pane "P1Health" || { missing "terminal_$kind" "no match in 10 s"; return 1; }
  pid=$(game_pid)
  server=$("${TMUX_CMD[@]}" display -p '#{pid}')
  if [ "$kind" != idle ] && [ "$kind" != keys ]; then
    onto_fake tkey
  fi
  [[ $kind == bullets* ]] && shooter=shoot_terminal
  [ "$kind" = one ] && shooter=shoot_terminal_one
  KEYS_SENT=
  [ "$kind" = keys ] && KEYS_SENT=$WORK/keys-terminal && : >"$KEYS_SENT" && shooter=step_terminal
  log "terminal: $kind match, $SECONDS_EACH s"
  measure "$pid" "terminal_$kind" "$WORK/c-terminal-$kind" "$shooter" "$server" || return 1
  tkey Escape
  sleep 0.3
  if [[ $kind == bullets* ]]; then
    if [ ! -x "$TERMINAL_FLOOR" ]; then
      missing "terminal_${kind}_floor" "$TERMINAL_FLOOR not built"
    elif "${TMUX_CMD[@]}" respawn-pane -k -t fe "exec '$TERMINAL_FLOOR'"; then
      terminal_floor "$kind" after "$server" "$shooter"
    fi
    # The floor is the mean of its runs before and after the match.
    if ((${#FLOOR_RUNS[@]})); then
      fig "terminal_${kind}_floor_server_cpu_pct" "$(mean "${FLOOR_RUNS[@]}")"
      fig "terminal_${kind}_floor_cpu_pct" "$(mean "${FLOOR_CPU[@]}")"
      fig "terminal_${kind}_floor_load" "$(load)"
    fi
  fi
  return 0
}

# floor_sample PID SERVER_PID SHOOTER: runs SHOOTER for SECONDS_EACH (after
# half a second to settle) and sets FLOOR_PCT and FLOOR_SERVER_PCT, the CPU
# of PID and of the server over that time, in percent of one core.
floor_sample() {
  local c0 c1 s0 s1 t0 t1 sp
  "$3" &
  sp=$!
  sleep 0.5
  c0=$(cpu_ns "$1") s0=$(cpu_ns "$2") t0=$(now)
  sleep "$SECONDS_EACH"
  c1=$(cpu_ns "$1") s1=$(cpu_ns "$2") t1=$(now)
  kill "$sp" 2>/dev/null
  wait "$sp" 2>/dev/null
  FLOOR_PCT=$(calc "($c1 - $c0) / 1e7 / ($t1 - $t0)")
  FLOOR_SERVER_PCT=$(calc "($s1 - $s0) / 1e7 / ($t1 - $t0)")
}

# terminal_floor KIND WHEN SERVER SHOOTER: the ncurses program (terminal_floor)
# in the match's pane, under the same tmux server, for as long as the match,
# sent the same keys, WHEN (before or after) the match: tmux's CPU for it is
# what tmux's CPU for the game is budgeted against. Adds tmux's CPU and its
# own to FLOOR_RUNS and FLOOR_CPU.
terminal_floor() {
  local fpid when=$2
  set -- "$1" "$3" "$4"
  wait_pane "#" || { missing "terminal_$1_floor" "the floor program showed nothing in 10 s ($when the match)"; return; }
  fpid=$("${TMUX_CMD[@]}" display -p -t fe '#{pane_pid}')
  floor_sample "$fpid" "$2" "$3"
  if kill -0 "$fpid" 2>/dev/null && kill -0 "$2" 2>/dev/null; then
    FLOOR_RUNS+=("$FLOOR_SERVER_PCT")
    fig "terminal_$1_floor_${when}_server_cpu_pct" "$FLOOR_SERVER_PCT"
    fig "terminal_$1_floor_${when}_cpu_pct" "$FLOOR_PCT"
    fig "terminal_$1_floor_${when}_load" "$(load)"
    FLOOR_CPU+=("$FLOOR_PCT")
  else
    missing "terminal_$1_floor" "the floor program or tmux's server ended early ($when the match)"
  fi
}

TERMINAL_FLOOR=$BUILD/bench/terminal_floor
TERMINAL_KINDS=(idle fake bullets one bullets256 keys)
FRONT_ENDS=${FRONT_ENDS:-terminal window}
if [[ " $FRONT_ENDS " != *" terminal "* ]]; then
  :
elif have tmux && [ -f "$PRELOAD" ]; then
  for kind in "${TERMINAL_KINDS[@]}"; do
    # One more try, and the figures of the failed one are not kept.
    terminal_match "$kind" 1 && continue
    sed -i "/^terminal_${kind}_/d" "$FIGURES"
    terminal_match "$kind" 2 || log "terminal: $kind match not measured"
  done
  "${TMUX_CMD[@]}" kill-server 2>/dev/null
else
  for kind in "${TERMINAL_KINDS[@]}"; do missing "terminal_$kind" "needs tmux and $PRELOAD"; done
fi

# --- window -------------------------------------------------------------------

shoot_window() { shoot xkey 0.25; }
shoot_window_one() { shoot xkey 1.5; }
step_window() { every_60ms xkey --delay 0 h f; }

window_match() {  # window_match KIND
  local kind=$1 gpid wid shooter=true
  (cd "$SRC" && DISPLAY=$XDISPLAY YARD_COUNTS="$WORK/c-window-$kind" YARD_TIMES="$WORK/c-window-$kind.times" \
    LD_PRELOAD="$PRELOAD" exec "$GAME" </dev/null >/dev/null 2>&1) &
  gpid=$!
  wid=$(DISPLAY=$XDISPLAY timeout 10 xdotool search --sync --name "^${WINDOW_NAME:-Boltyard}\$" 2>/dev/null | head -1)
  [ -n "$wid" ] || { missing "window_$kind" "no window in 10 s"; kill "$gpid"; return; }
  DISPLAY=$XDISPLAY xdotool mousemove 640 512
  sleep 1.5  # the calibration
  blind_into_match xkey
  if [ "$kind" != idle ] && [ "$kind" != keys ]; then onto_fake xkey; fi
  [ "$kind" = bullets ] && shooter=shoot_window
  [ "$kind" = one ] && shooter=shoot_window_one
  KEYS_SENT=
  [ "$kind" = keys ] && KEYS_SENT=$WORK/keys-window && : >"$KEYS_SENT" && shooter=step_window
  log "window: $kind match, $SECONDS_EACH s"
  measure "$gpid" "window_$kind" "$WORK/c-window-$kind" "$shooter" "$XVFB_PID"
  xkey Escape
  wait "$gpid" 2>/dev/null
}

# window_floor KIND SHOOTER: the bare SDL program (window_floor) under the
# same X server for as long as a match, right after the match of that kind,
# sent the same keys: its CPU and the X server's are what the window's are
# budgeted against.
window_floor() {
  local fpid
  DISPLAY=$XDISPLAY "$FLOOR" >/dev/null 2>&1 &
  fpid=$!
  DISPLAY=$XDISPLAY timeout 10 xdotool search --sync --name '^window floor$' >/dev/null 2>&1 ||
    { missing "window_$1_floor" "the floor program showed no window"; kill "$fpid"; return; }
  DISPLAY=$XDISPLAY xdotool mousemove 640 512
  floor_sample "$fpid" "$XVFB_PID" "$2"
  if kill "$fpid" 2>/dev/null; then
    fig "window_$1_floor_cpu_pct" "$FLOOR_PCT"
    fig "window_$1_floor_server_cpu_pct" "$FLOOR_SERVER_PCT"
    fig "window_$1_floor_load" "$(load)"
  else
    missing "window_$1_floor" "the floor program ended early"
  fi
  wait "$fpid" 2>/dev/null
}

FLOOR=$BUILD/bench/window_floor
WINDOW_KINDS=(idle fake bullets one keys)
if [[ " $FRONT_ENDS " != *" window "* ]]; then
  :
elif [ -f "$PRELOAD" ] && start_xvfb "$WORK"; then
  for kind in "${WINDOW_KINDS[@]}"; do
    window_match "$kind"
    case $kind in
      idle | one | bullets)
        shooter=true
        [ "$kind" = bullets ] && shooter=shoot_window
        [ "$kind" = one ] && shooter=shoot_window_one
        if [ -x "$FLOOR" ]; then window_floor "$kind" "$shooter"; else missing "window_${kind}_floor" "$FLOOR not built"; fi
        ;;
    esac
  done
else
  for kind in "${WINDOW_KINDS[@]}"; do missing "window_$kind" "needs Xvfb, xdotool and $PRELOAD"; done
fi
