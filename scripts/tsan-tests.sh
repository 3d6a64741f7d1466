#!/usr/bin/env bash
# Builds the whole suite with the thread sanitizer and runs it: most of the
# system's behaviour involves its worker threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-tsan}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$out" -DORVA_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$out" --output-on-failure -j"$jobs"
echo "thread sanitizer tests: passed"
