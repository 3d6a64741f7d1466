#!/usr/bin/env bash
# Proves that the cross-built FFmpeg DLLs work: builds tools/win-smoke for Windows
# against them and for Linux against the host's FFmpeg, makes a few media files
# with the ffmpeg command, and checks that the Windows build under Wine reports
# the same stream parameters as the Linux build. Also checks that nothing imports
# a DLL that a bare Windows lacks.
#   win-smoke.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-win-smoke}

readonly HOST=x86_64-w64-mingw32
readonly PROBE_SOURCE=$root/tools/win-smoke/main.cpp
readonly CXXFLAGS=(-std=c++17 -O2 -Wall -Wextra -Werror)
# One run of the probe under Wine, first start of the prefix included.
readonly RUN_TIMEOUT_S=120
# Ours, and what every 64-bit Windows has.
readonly ALLOWED_IMPORTS='^(KERNEL32|msvcrt|bcrypt|avformat-orva-[0-9]+|avcodec-orva-[0-9]+|avutil-orva-[0-9]+|swresample-orva-[0-9]+)\.dll$'

# NAME|ffmpeg output options; inputs 0 and 1 are a test picture and a tone, 2 is
# a subtitle file. Each case is a container or codec whose parameters only the
# decoders fill in (sizes, rates, channels, formats).
readonly MEDIA=(
  "h264-aac.ts|-map 0 -map 1 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2"
  "hevc-mp2.ts|-map 0 -map 1 -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p -c:a mp2 -ar 44100 -ac 1"
  "adts.aac|-map 1 -c:a aac -ar 44100 -ac 1"
  "vp9-opus.webm|-map 0 -map 1 -c:v libvpx-vp9 -deadline realtime -pix_fmt yuv420p -c:a libopus -ac 2"
  "mpeg4-ac3.mp4|-map 0 -map 1 -c:v mpeg4 -c:a ac3 -ac 6"
  "mpeg2-flac-srt.mkv|-map 0 -map 1 -map 2 -c:v mpeg2video -c:a flac -ac 2 -c:s subrip"
  "pcm.wav|-map 1 -c:a pcm_s16le -ac 2"
)

die() { echo "win-smoke: $*" >&2; exit 1; }

"$root/scripts/setup.sh" >&2  # the Linux probe and the ffmpeg command
prefix=$("$root/scripts/build-ffmpeg-windows.sh" | tail -n 1)
[ -d "$prefix" ] || die "no FFmpeg prefix"
mkdir -p "$out/media"

"$HOST-g++-posix" "${CXXFLAGS[@]}" -static-libgcc -static-libstdc++ -I"$prefix/include" \
  "$PROBE_SOURCE" -L"$prefix/lib" -lavformat-orva -lavcodec-orva -lavutil-orva -o "$out/win-smoke.exe"
# shellcheck disable=SC2046
g++ "${CXXFLAGS[@]}" "$PROBE_SOURCE" $(pkg-config --cflags --libs libavformat libavcodec libavutil) \
  -o "$out/win-smoke"
cp "$prefix"/bin/*.dll "$out/"

passed=0 failed=0
echo "imports:"
for f in "$out"/*.dll "$out/win-smoke.exe"; do
  imports=$("$HOST-objdump" -p "$f" | sed -n 's/^[ \t]*DLL Name: //p')
  echo "  $(basename "$f"): $(paste -sd ' ' <<<"$imports")"
  bad=$(grep -Ev "$ALLOWED_IMPORTS" <<<"$imports" || true)
  if [ -n "$bad" ]; then
    echo "FAIL $(basename "$f") imports $(paste -sd ' ' <<<"$bad")"; failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done

media=$out/media
printf '1\n00:00:00,000 --> 00:00:00,800\nsmoke\n' >"$media/subtitle.srt"
for entry in "${MEDIA[@]}"; do
  name=${entry%%|*}
  # shellcheck disable=SC2086
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=320x240:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
    -i "$media/subtitle.srt" ${entry#*|} -bitexact "$media/$name"
done
head -c 4096 /dev/zero | tr '\0' 'x' >"$media/not-media.bin"

rm -rf "$out/wineprefix"
eval "$("$root/scripts/wine-prefix.sh" "$out/wineprefix")"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

for file in "$media"/*; do
  [ "$file" = "$media/subtitle.srt" ] && continue
  name=$(basename "$file")
  linux_rc=0 wine_rc=0
  "$out/win-smoke" "$file" >"$out/$name.linux" 2>/dev/null || linux_rc=$?
  # Wine ends console lines with CRLF; Z: is the Unix root.
  timeout "$RUN_TIMEOUT_S" "$WINE" "$out/win-smoke.exe" "Z:${file//\//\\}" 2>/dev/null |
    tr -d '\r' >"$out/$name.wine" || wine_rc=$?
  if [ "$linux_rc" = "$wine_rc" ] && cmp -s "$out/$name.linux" "$out/$name.wine"; then
    echo "ok   $name (exit $linux_rc)"; sed 's/^/       /' "$out/$name.linux"
    passed=$((passed + 1))
  else
    echo "FAIL $name: linux exit $linux_rc, wine exit $wine_rc"
    diff "$out/$name.linux" "$out/$name.wine" | sed 's/^/       /' || true
    failed=$((failed + 1))
  fi
done

echo "win-smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
