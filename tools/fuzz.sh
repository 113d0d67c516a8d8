#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs them all
# at once, each for the given number of seconds (default 60) on a copy of its
# seed corpus. A crash leaves its input in build-fuzz/findings/ and fails the
# run (the paths are absolute: the editor target runs inside a scratch folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
# Bounds checks in the standard containers turn a stray MapGrid index into a crash.
cmake --preset fuzz -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build-fuzz/findings
# The targets' scratch folders go in a temporary folder of this run's own,
# removed at the end even when a target crashed or timed out before it could
# clean up after itself.
export TMPDIR=$PWD/build-fuzz/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
names=()
pids=()
for bin in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$bin" _fuzz)
  work=$PWD/build-fuzz/corpus/$name
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "== $name: ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/build-fuzz/findings/$name-" "$work" 2>build-fuzz/"$name".log &
  names+=("$name")
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
    echo "== $name failed:"
    tail -n 40 build-fuzz/"$name".log
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' build-fuzz/"$name".log | sed "s/^/$name /"
done
exit $status
