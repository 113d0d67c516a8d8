# Shell helpers of the measurement scripts (run.sh, front_ends.sh), which
# source this file. fig appends to the file named by FIGURES.

fig() { echo "$1 $2" >>"$FIGURES"; }
have() { command -v "$1" >/dev/null 2>&1; }
log() { echo "== $*" >&2; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\\n\", $* }"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
before() { awk "BEGIN { exit !($(now) < $1) }"; }  # before DEADLINE
load() { cut -d' ' -f1 /proc/loadavg; }

# cpu_ticks PID: user and system time in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# cpu_ns PID: time on a CPU of all the process's threads, in nanoseconds (a
# clock tick is 10 ms, too coarse for a figure under 1% of a core).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }

# start_xvfb DIR: a virtual display of its own (the server picks a free
# number); sets XVFB_PID and XDISPLAY, its log and number kept in DIR.
start_xvfb() {
  have Xvfb && have xdotool || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/xvfb-display" >"$1/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$1/xvfb-display" ] && break
    sleep 0.05
  done
  [ -s "$1/xvfb-display" ] || return 1
  XDISPLAY=:$(head -1 "$1/xvfb-display")
}

# The keys of a match on the first map, for whichever way a script sends
# keys (KEY: a command taking xdotool's or tmux's key names).
xkey() { DISPLAY=$XDISPLAY xdotool key "$@"; }
# blind_into_match KEY: the title menu's "1" and map choice 1, with time for
# each screen to come, on a screen the script cannot read (a window).
blind_into_match() { "$1" 1; sleep 0.3; "$1" 1 Return; sleep 0.5; }
# onto_fake KEY: Player 1 steps up four cells onto the Fake in the corner.
onto_fake() { for _ in 1 2 3 4; do "$1" Up; sleep 0.1; done; }
# shoot KEY SECONDS: Player 2 fires to the right every SECONDS, until killed.
shoot() { while :; do "$1" d; sleep "$2"; done; }
