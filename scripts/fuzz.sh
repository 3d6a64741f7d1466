#!/usr/bin/env bash
# Fuzzes the splitter: builds tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into FUZZ_BUILD, and runs it for SECONDS on a
# seed corpus made from the test fixtures (copied from FIXTURES; made there
# first when they are missing). Each input is written to a file, loaded,
# played through the test graph with the seeks, pauses and stream switches
# that its length and last bytes choose (tests/fuzz/fuzz_script.h), then to
# its end after a seek while running, then stopped, run and stopped again.
# One libFuzzer process unless the options ask for more; JOBS (default: every
# core) is the build's parallelism.
#   fuzz.sh [SECONDS] [FUZZ_BUILD] [FIXTURES] [LIBFUZZER_OPTION...]
# Defaults: 60 s, build-fuzz, build/fixtures. Extra options go to libFuzzer
# (-fork=8 -ignore_crashes=1 -ignore_timeouts=1 for a run on eight cores that
# goes on after a finding). A crash, a leak, an input
# running longer than 10 s or using more than 2 GiB is written to
# FUZZ_BUILD/fuzz/findings and fails the run. New inputs are kept in
# FUZZ_BUILD/fuzz/corpus, emptied at the start of every run. The last line is
# "fuzz: N runs in S s, M findings".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
fixtures=${3:-$root/build/fixtures}
shift $(($# < 3 ? $# : 3))
jobs=${JOBS:-$(nproc)}

# libFuzzer's bounds for one input: a hang, and memory.
readonly INPUT_TIMEOUT_S=10
readonly RSS_LIMIT_MB=2048
# The whole run may take this much longer than asked (start-up, merging logs).
readonly GRACE_S=300

die() { echo "fuzz: $*" >&2; exit 1; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
command -v clang++ >/dev/null || die "clang++ not found (scripts/setup.sh installs it)"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVA_SANITIZE=address -DORVA_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs" --target orva-fuzz-splitter >/dev/null

if [ ! -f "$fixtures/.fixtures-stamp" ]; then
  mkdir -p "$fixtures"
  cmake --build "$build" -j"$jobs" --target orva-fixturegen >/dev/null
  gen=$(find "$build" -name orva-fixturegen -type f -perm -u+x | head -n 1)
  ASAN_OPTIONS=detect_leaks=0 bash "$root/tests/fixtures/make-fixtures.sh" "$fixtures" "$gen" >&2
fi

fixtures=$(cd "$fixtures" && pwd)
work=$build/fuzz
rm -rf "$work/seed" "$work/corpus" "$work/logs"
mkdir -p "$work/seed" "$work/corpus" "$work/findings" "$work/logs"
find "$fixtures" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$work/seed/" \;
before=$(find "$work/findings" -type f | wc -l)

rc=0
(cd "$work/logs" &&
  UBSAN_OPTIONS=print_stacktrace=1 timeout $((seconds + GRACE_S)) "$build/orva-fuzz-splitter" \
    -max_total_time="$seconds" -timeout="$INPUT_TIMEOUT_S" -rss_limit_mb="$RSS_LIMIT_MB" \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$@" \
    "$work/corpus" "$work/seed" >"$work/logs/fuzz.log" 2>&1) || rc=$?

# One process writes fuzz.log and its final stats; -jobs writes one fuzz-N.log
# per job beside it; -fork counts every run of its children in lines "#N: ...".
runs=$(cat "$work/logs"/*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
forked=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$work/logs/fuzz.log" | tail -n 1)
[ -z "$forked" ] || [ "$forked" -le "$runs" ] || runs=$forked
findings=$(($(find "$work/findings" -type f | wc -l) - before))
if [ "$findings" -gt 0 ]; then
  echo "fuzz: findings in $work/findings:" >&2
  find "$work/findings" -type f -newer "$work/seed" >&2
  grep -h -A12 -E '^==[0-9]+==ERROR|runtime error|ALARM|did not complete' "$work/logs"/*.log | head -n 60 >&2 || true
fi
echo "fuzz: $runs runs in $seconds s, $findings findings"
[ "$findings" -eq 0 ] && [ "$rc" -eq 0 ]
