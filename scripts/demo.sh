#!/usr/bin/env bash
# The main job on a built-in sample: makes a demo file (once) and plays it
# through the filter with orva-play.
set -euo pipefail
build=${1:-build}
demo=$build/demo/demo.mkv
if [ ! -s "$demo" ]; then
  mkdir -p "$(dirname "$demo")"
  tmp=$demo.partial.mkv
  ffmpeg -nostdin -loglevel error -y -threads 1 \
    -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
    -metadata:s:a:0 language=eng -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    "$tmp"
  mv "$tmp" "$demo"
fi
"$build"/orva-play "$demo"
