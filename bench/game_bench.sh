#!/usr/bin/env bash
# kegkit over a whole game, against the same work done the ways it was done
# before, in one run on this machine:
# - the benchmark pictures as one archive, and spread over 40 small ones in
#   a game folder: kegkit extract -j 2 of each (the game at least 0.9x as
#   fast), and the peak memory of the game against that of the one archive
#   and of its largest archive alone;
# - the events of a game whose bases and deltas lie in two archives: the
#   time extract takes for the events (extract of both archives and the
#   table, less extract of both archives alone) against kegkit merge over
#   the same pictures extracted into one folder (at most 1.1x its time).
# (Each archive is read as revision 2.13: a small archive of stored entries
# fits several layouts.) Best of three runs each, every run writing its files
# afresh. Results go to
# build/bench-results/game.txt.
#   bench/game_bench.sh [MIB (default 120)] [EVENTS (default 200)]
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-120}
events=${2:-200}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j2 >/dev/null
bash bench/make_bench_data.sh
out=build/bench-results
work=${KEGKIT_BENCH_WORK:-$PWD/build/bench-work}/game
mkdir -p "$out" && rm -rf "$work" && mkdir -p "$work"
kegkit=$PWD/build/kegkit
build/bench/make_bench_inputs game "$work" "$mib" 40 "$events"
largest=$(ls -S "$work"/game/*.cgf | head -1)

timed() {  # NAME CLEAN -- COMMAND...
  local name=$1 clean=$2
  shift 3
  python3 bench/time_runs.py "$work/$name.runs" --cwd "$work" --clean "$clean" -- "$@"
  echo "$name $(sed -n 's/^best_seconds //p' "$work/$name.runs") $(sed -n 's/^max_rss_bytes //p' "$work/$name.runs")"
}
{
  echo "# name best_seconds max_rss_bytes"
  timed one o1 -- "$kegkit" extract -j 2 -r 2.13 -o o1 one.cgf
  timed game o40 -- "$kegkit" extract -j 2 -r 2.13 -o o40 game
  timed largest ol -- "$kegkit" extract -j 2 -r 2.13 -o ol "$largest"
  # The events' pictures in one folder, for kegkit merge.
  (cd "$work" && "$kegkit" extract -o flat events/bg.cgf && "$kegkit" extract -o flat events/fc.cgf)
  timed merge mo -- "$kegkit" merge -j 2 -i flat -o mo events/evinfo.bin
  timed game_events ge -- "$kegkit" extract -j 2 -o ge events/bg.cgf events/fc.cgf events/evinfo.bin
  timed game_pictures gp -- "$kegkit" extract -j 2 -o gp events/bg.cgf events/fc.cgf
} | tee "$out/game.txt"
cmp -s "$work/mo/ev0.bmp" "$work/ge/events/ev0.bmp" || { echo "game_bench: the events differ from kegkit merge's" >&2; exit 1; }
python3 - "$out/game.txt" <<'PY'
import sys
t = {}
for line in open(sys.argv[1]):
    if not line.startswith("#"):
        name, seconds, rss = line.split()
        t[name] = (float(seconds), int(rss))
print(f"40 archives against one, throughput: {t['one'][0] / t['game'][0]:.3f}x (target at least 0.9x)")
events = t["game_events"][0] - t["game_pictures"][0]
print(f"a game's events against kegkit merge: {events / t['merge'][0]:.3f}x the time (target at most 1.1x)")
print(f"peak memory of the game against one archive of its pictures: {t['game'][1] / t['one'][1]:.3f}x, "
      f"against its largest archive alone: {t['game'][1] / t['largest'][1]:.3f}x")
PY
