#!/usr/bin/env bash
# make-bench-files.sh OUTDIR
#
# Makes the benchmark media into OUTDIR (a folder of the build tree) with
# Debian's ffmpeg command. They are large and only measured, never compared
# with anything, so they are not committed; a stamp of this script and the
# ffmpeg version with the list of files made makes a repeated run a no-op.
#
#   h264_aac_720p_60s.mkv     60 s 1280x720 30 fps H.264 + 48 kHz AAC
#   opus_2.5ms_600s.mka       600 s Opus in 2.5 ms frames (240,001 packets)
#   aac_600s.mka              600 s 48 kHz AAC
#   aac_16_streams_120s.mka   16 AAC streams of 120 s: one audio pin carries one
#   raw_640x480_30s.mkv       30 s 640x480 25 fps raw video (460,800-byte frames) + AAC
#   raw_640x480_30s_audio_1s.mkv   the same with only 1 s of audio
#   raw_3840x2160_4s.mkv      4 s 3840x2160 25 fps raw video (12.4 MB frames) + AAC
#   h264_aac_1h.mp4           1 hour 160x90 25 fps H.264 (a key frame every 2 s,
#                             B-frames) + 48 kHz mono AAC, for the seek figures
#   h264_aac_1h.mkv, h264_aac_1h.ts   the same packets remuxed
set -euo pipefail

die() {
  echo "make-bench-files: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: make-bench-files.sh OUTDIR"
out=$1
command -v ffmpeg >/dev/null || die "ffmpeg not found (Debian package ffmpeg)"

stamp_name=.bench-files-stamp
stamp=$( {
  sha256sum <"${BASH_SOURCE[0]}"
  ffmpeg -version 2>&1 | sed -n 1p
} | sha256sum | cut -d' ' -f1)

if [ -f "$out/$stamp_name" ] && [ "$(sed -n 1p "$out/$stamp_name")" = "$stamp" ]; then
  complete=yes
  while IFS= read -r name; do
    [ -f "$out/$name" ] || complete=no
  done < <(sed -n '2,$p' "$out/$stamp_name")
  [ "$complete" = no ] || exit 0
fi

mkdir -p "$out" || die "cannot create '$out'"
rm -f "$out/$stamp_name"
work=$(mktemp -d "$out/.work.XXXXXX") || die "cannot create a work folder in '$out'"
trap 'rm -rf "$work"' EXIT
made=()

video() { echo "-f lavfi -i testsrc2=size=$1:rate=$2:duration=$3"; }
tone() { echo "-f lavfi -i sine=frequency=$1:sample_rate=48000:duration=$2"; }
exact="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
raw="-c:v rawvideo -pix_fmt yuv420p"
aac="-c:a aac -b:a 96k -ac 2"

# ff NAME ARGS...: ffmpeg makes $work/NAME from ARGS and moves it into OUTDIR.
ff() {
  local name=$1
  shift
  local log
  echo "make-bench-files: $name" >&2
  if ! log=$(ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$work/$name" 2>&1); then
    die "ffmpeg failed to make $name: $(printf '%s' "$log" | tail -n 1)"
  fi
  [ -s "$work/$name" ] || die "ffmpeg made an empty $name"
  mv -f "$work/$name" "$out/$name" || die "cannot move $name into '$out'"
  made+=("$name")
}

# The source helpers expand to several words on purpose.
# shellcheck disable=SC2046,SC2086
{
  ff h264_aac_720p_60s.mkv $(video 1280x720 30 60) $(tone 440 60) $exact \
    -c:v libx264 -preset veryfast -crf 23 -g 60 -pix_fmt yuv420p $aac
  ff opus_2.5ms_600s.mka $(tone 440 600) $exact -c:a libopus -b:a 64k -frame_duration 2.5 -ac 2
  ff aac_600s.mka $(tone 440 600) $exact $aac
  inputs=()
  maps=()
  for i in $(seq 0 15); do
    inputs+=($(tone $((300 + 40 * i)) 120))
    maps+=(-map "$i:a")
  done
  ff aac_16_streams_120s.mka "${inputs[@]}" "${maps[@]}" $exact -c:a aac -b:a 64k -ac 1
  ff raw_640x480_30s.mkv $(video 640x480 25 30) $(tone 440 30) $exact $raw $aac
  ff raw_640x480_30s_audio_1s.mkv $(video 640x480 25 30) $(tone 440 1) $exact $raw $aac
  ff raw_3840x2160_4s.mkv $(video 3840x2160 25 4) $(tone 440 4) $exact $raw $aac
  # A small picture and a low rate keep the hour's encoding to half a minute;
  # one encoding remuxed gives the three containers the same packets.
  ff h264_aac_1h.mp4 $(video 160x90 25 3600) $(tone 440 3600) $exact \
    -c:v libx264 -preset veryfast -b:v 64k -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p \
    -c:a aac -b:a 32k -ac 1
  ff h264_aac_1h.mkv -i "$out/h264_aac_1h.mp4" -map 0 -c copy $exact
  ff h264_aac_1h.ts -i "$out/h264_aac_1h.mp4" -map 0 -c copy $exact
}

{
  echo "$stamp"
  printf '%s\n' "${made[@]}"
} >"$work/$stamp_name"
mv -f "$work/$stamp_name" "$out/$stamp_name"
