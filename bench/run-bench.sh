#!/usr/bin/env bash
# run-bench.sh [BUILD] [WIN_BUILD]: makes the benchmark media into
# BUILD/bench-files (make-bench-files.sh) and measures, one figure a line:
#   - orva-bench on each file: the filter against the bare read loop, Load,
#     seeks and the idle wake-ups;
#   - orva-bench --memory on the raw-video files: the queues and the peak
#     resident set with sinks that keep real time;
#   - orva-bench --seek on the 1-hour MP4, Matroska and MPEG-TS files: seek,
#     seek to 0 and restart latency against the bare library's same seek;
#   - orva-bench --realtime on the 720p file: the CPU time per minute of media
#     and the wake-ups per second of the filter's threads while sinks keep real
#     time, beside GStreamer's demuxer with a clocked fakesink per stream in the
#     same interleaved runs (GST_LAUNCH: the gst-launch-1.0 to use);
#   - orva-play as a whole process against GStreamer's and ffmpeg's own
#     demuxing of the same file, and against a process that only loads
#     libavformat and reads the file (hyperfine, when installed);
#   - with WIN_BUILD (build-windows.sh and Wine): the Windows orva-bench's
#     read figure under Wine.
# Nothing here passes or fails on a figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
win_build=${2:-}
files=$build/bench-files
repeats=${REPEATS:-5}

bash "$root/bench/make-bench-files.sh" "$files"

for f in h264_aac_720p_60s.mkv opus_2.5ms_600s.mka aac_600s.mka aac_16_streams_120s.mka; do
  echo "== $f"
  "$build/orva-bench" "$files/$f" "$repeats"
done
for f in raw_640x480_30s.mkv raw_640x480_30s_audio_1s.mkv raw_3840x2160_4s.mkv; do
  echo "== $f (sinks in real time)"
  "$build/orva-bench" --memory "$files/$f"
done
for f in h264_aac_1h.mp4 h264_aac_1h.mkv h264_aac_1h.ts; do
  echo "== $f (sinks in real time)"
  "$build/orva-bench" --seek "$files/$f"
done

# Demuxing only, as the filter does: a queue per stream, as a player has, so
# that one sink waiting for its time does not hold up the other; each sink
# ends after the stretch's packets of its stream (orva-bench fills in {N}).
realtime_file=$files/h264_aac_720p_60s.mkv
gst_launch=${GST_LAUNCH:-gst-launch-1.0}
realtime=("$build/orva-bench" --realtime "$realtime_file" "$repeats")
if command -v "$gst_launch" >/dev/null; then
  realtime+=(gstreamer "$gst_launch -q filesrc location='$realtime_file' ! matroskademux name=d \
d.video_0 ! queue ! fakesink sync=true num-buffers={0} d.audio_0 ! queue ! fakesink sync=true num-buffers={1}")
else
  echo "run-bench: $gst_launch not found (Debian package gstreamer1.0-tools): no GStreamer realtime figure" >&2
fi
echo "== h264_aac_720p_60s.mkv (sinks in real time: what watching costs)"
"${realtime[@]}"

if command -v hyperfine >/dev/null; then
  gst=()
  if command -v gst-launch-1.0 >/dev/null; then
    gst=(-n gstreamer "gst-launch-1.0 -q filesrc location={f} ! matroskademux ! queue ! fakesink")
  fi
  for f in h264_aac_720p_60s.mkv opus_2.5ms_600s.mka; do
    echo "== whole processes: $f"
    hyperfine -N --warmup 2 --runs "${RUNS:-20}" --style basic -L f "$files/$f" \
      -n orva-play "$build/orva-play {f}" \
      -n ffmpeg "ffmpeg -nostdin -loglevel error -i {f} -map 0 -c copy -f null -" \
      -n libavformat "$build/orva-bench --bare {f}" \
      "${gst[@]}" 2>&1 | grep -Ev '^ *(Range|Warning)' || true
  done
else
  echo "run-bench: hyperfine not found (Debian package hyperfine): no whole-process figures" >&2
fi

if [ -n "$win_build" ]; then
  if [ -f "$win_build/orva-bench.exe" ] && command -v wine >/dev/null; then
    export WINEPREFIX=${WINEPREFIX:-$win_build/wine-tests/prefix} WINEDEBUG=-all
    for f in h264_aac_720p_60s.mkv opus_2.5ms_600s.mka; do
      echo "== Windows build under Wine: $f"
      timeout 600 wine "$win_build/orva-bench.exe" "$(winepath -w "$files/$f")" "$repeats" | tr -d '\r' |
        grep -E '^(read|handoff):' || echo "run-bench: the Windows orva-bench failed on $f" >&2
    done
  else
    echo "run-bench: no $win_build/orva-bench.exe or no wine: no Windows figures" >&2
  fi
fi
