#!/usr/bin/env bash
# Compiles every translation unit of the system against mingw-w64's own Windows
# headers, so that nothing of ours silently assumes Linux. Links nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-mingw}
jobs=${JOBS:-$(nproc)}

# Only FFmpeg's own folders from the host's headers: the rest must come from mingw.
inc=$out/ffmpeg-include
mkdir -p "$inc"
host_inc=$(pkg-config --variable=includedir libavformat)
for lib in libavformat libavcodec libavutil; do
  ln -sfn "$host_inc/$lib" "$inc/$lib"
done

cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DORVA_COMPILE_ONLY=ON -DORVA_FFMPEG_INCLUDE="$inc" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j"$jobs"
echo "windows compile check: passed"
