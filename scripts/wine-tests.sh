#!/usr/bin/env bash
# The Windows package under Wine's DirectShow: a fresh prefix in the Windows
# build tree, the zip unpacked and installed with its install.cmd, the
# registry that wrote, the files' VERSIONINFO read back, and then every fixture
# played by the package's orva-play.exe through Wine's filter graph (quartz),
# compared with the Linux build's trace of the same file: the same events with
# the same times, sizes, flags and CRCs on every pin; every fixture again
# through Wine's File Source (Async) and our splitter behind it, with the
# source filter's trace. Also through quartz: the source filter chosen by
# check bytes, a seek through the graph's
# IMediaSeeking, the seek table (after each seek the first video sample is
# the key frame at or before the target), and switches of the audio stream
# while running (the pin keeps its sink, which takes the new stream, and the
# file plays on from where it was); FFmpeg's log kept off stderr unless
# --verbose; and the conformance program (orva-conformance.exe), which checks
# the filter in quartz as Windows' source filters behave; and uninstall.cmd
# at the end. Then the installer (scripts/wine-package-stages.sh): silently in
# this prefix, both builds registered, the uninstall entry, a host that has
# another avformat-59.dll loaded, the uninstaller; and in a 32-bit prefix, the
# x86 build with the fixture corpus and the conformance program.
#   wine-tests.sh [LINUX_BUILD] [WIN_BUILD] [WIN32_BUILD]
# LINUX_BUILD (default build) holds orva-play, orva-regsvr and fixtures/ (made
# here when ctest has not made them); WIN_BUILD (default build-win) holds the
# zip and the installer that scripts/package.sh makes, WIN32_BUILD (default
# WIN_BUILD followed by 32) the x86 build. The last line is "wine: N passed, M failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
win=$(cd "${2:-$root/build-win}" && pwd)
win32=$(cd "${3:-${win}32}" && pwd)
jobs=${JOBS:-$(nproc)}

# One run of orva-play under Wine; a hang fails instead of blocking.
readonly WINE_TIMEOUT_S=180
# One run of the Linux reference.
readonly LINUX_TIMEOUT_S=60
# regsvr32 and reg query, first start of the prefix's services included.
readonly TOOL_TIMEOUT_S=120
# How often an empty answer of reg query is asked again.
readonly REG_QUERY_TRIES=3
readonly FILTER_NAME='orva dshow source filter'
# The second class: the splitter behind a File Source (Async), registered for
# MEDIATYPE_Stream at MERIT_UNLIKELY, so that the system's own splitters come first.
readonly SPLITTER_NAME='orva dshow splitter'
readonly SPLITTER_MERIT_BYTES=00004000
readonly MEDIATYPE_STREAM='{E436EB83-524F-11CE-9F53-0020AF0BA770}'
readonly FILTER_CATEGORY='{083863F1-70DE-11D0-BD40-00A0C911CE86}'
# MERIT_NORMAL as the filter mapper's data holds it (little-endian, after the version).
readonly MERIT_BYTES=00006000
# What registration must write under the source-filter key, value by value.
readonly CHECK_BYTES=(
  "0,4,,1A45DFA3"
  "0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB"
  "0,5,FFFFFFFFC0,000001BA40"
  "0,8,fffffc00ffe00000,4156000055000000"
  "0,1,,47,188,1,,47,376,1,,47"
  "4,1,,47,196,1,,47,388,1,,47"
  "0,4,,54467263,1660,1,,47"
  "0,4,,52494646,8,4,,41564920"
  "0,4,,52494646,8,4,,41564958"
  "4,4,,66747970"
  "4,4,,6d6f6f76"
  "4,4,,6d646174"
  "4,4,,736b6970"
  "4,12,ffffffff00000000ffffffff,77696465027fe3706d646174"
  "3,3,,000001"
  "0,4,,464C5601"
)
# Found through the check bytes alone: Matroska, transport stream, AVI, MP4,
# MPEG program stream, FLV.
readonly CHECK_BYTE_FILES=(h264_aac.mkv h264_mp2.ts mpeg4_mp3.avi h264_aac.mp4 mpeg1_mp2.mpg flv1_mp3.flv)
# The stage's own subtype keys that repeat one check-byte value each (see below);
# the last two hex digits are the value's name.
readonly COPY_SUBTYPE_PREFIX='{5D0C7A93-2E64-4B1F-A8D2-6F3B9C0E41'
readonly SEEK_FILE=h264_aac.mkv SEEK_SECONDS=1
# The seek table of tests/seeking/test_seek_key_frames.cpp, sought while running:
# FILE|TARGETS, the targets (seconds from the container's start) between key frames
# and after the last one. The stage adds one before the first key frame and one on
# the second key frame.
readonly SEEK_TABLE=(
  "h264_aac.mkv|0.5 1.95" "vp9_opus.webm|0.5 1.95" "h264_aac.mp4|0.5 1.95" "h264_aac.mov|1.5 2.95"
  "mpeg4_mp3.avi|0.5 2.0" "dv_pcm.avi|1.5 1.58" "h264_aac.ts|0.5 1.95" "mpeg2_ac3.ts|1.2 1.98"
  "h264_ac3.m2ts|1.5 2.95" "mpeg1_mp2.mpg|1.2 1.98" "mpeg2_mp2.mpg|1.7 2.95" "flv1_mp3.flv|0.5 1.98"
  "theora_vorbis_3s.ogg|1.5 2.95" "wmv2_wmav2.asf|0.8 1.06" "h264_raw.h264|1.5 2.95" "hevc_raw.hevc|1.5 2.95"
)
# Where the file's times and the filter's meet: time bases rounded to 100 ns units.
# Frames lie 40 ms apart.
readonly SEEK_TOLERANCE_S=0.001
# Streams 1 and 2 are its two audio streams.
readonly SELECT_FILE=multi.mkv SELECT_STREAM=2
# Streams 1 and 2 are two AAC tracks of one media type.
readonly SAME_CODEC_FILE=aac_tracks.mkv SAME_CODEC_STREAM=2
# What the package holds, beside FFmpeg's DLLs in each build's folder.
readonly PACKAGE_BUILDS=(x64 x86)
readonly PACKAGE_FILES=(x64/ORVASplitter.ax x64/orva-play.exe x86/ORVASplitter.ax x86/orva-play.exe
  install.cmd uninstall.cmd README.txt LICENSE
  licenses/FFMPEG-SOURCE.txt licenses/FFmpeg-LICENSE.md.txt licenses/FFmpeg-COPYING.LGPLv2.1.txt
  licenses/FFmpeg-copyright.txt licenses/dav1d-COPYING.txt licenses/dav1d-copyright.txt
  licenses/zlib-copyright.txt licenses/mingw-w64-runtime-copyright.txt)
# Under names of our own, so that a host's own FFmpeg does not stand in for them.
readonly PACKAGE_DLLS=(avformat-orva avcodec-orva avutil-orva swresample-orva)
# install.cmd without administrator rights: ERROR_ELEVATION_REQUIRED (740),
# which a Unix exit status holds as 740 mod 256.
readonly NOT_ADMIN_STATUS=$((740 % 256))
# regsvr32 that cannot load the module: FAIL_LOAD.
readonly REGSVR32_FAIL_LOAD=3
# Files that make FFmpeg log (while reading, while opening), and the prefix
# of its lines; files that the library cannot read at all.
readonly LOG_FILES=(truncated.mkv vc1_reorder.ts)
readonly LOG_PREFIXES=('[matroska,webm @ ' '[mpegts @ ')
readonly UNREADABLE_FILES=(empty.bin text.txt)
# A copy of a fixture under a name that no ANSI code page holds whole.
readonly WIDE_NAME_SOURCE=h264_aac.mkv WIDE_NAME='Größe ✓ 名前.mkv'
# Files played over HTTP from nginx (Debian's nginx-light) on a free localhost
# port, and the transport stream that an HLS playlist of ffmpeg's cuts into
# segments; each compared with the Linux build's trace of the same bytes on disk.
readonly URL_FILES=(h264_aac.mkv h264_aac.mp4 mpeg2_ac3.ts)
readonly HLS_SOURCE=h264_aac.ts HLS_SEGMENT_SECONDS=1
# Ports tried for nginx (one another program holds is passed by).
readonly NGINX_PORT_TRIES=20 NGINX_PORT_BASE=20000 NGINX_PORT_SPAN=20000
# A copy of it under folders that make the name longer than MAX_PATH.
readonly LONG_PATH_COMPONENT=folder-with-a-long-name-0123456789abcdefghijklmnopqrstuvwxyz
readonly LONG_PATH_CHARS=300

die() { echo "wine-tests: $*" >&2; exit 1; }

for f in "$linux/orva-play" "$linux/orva-regsvr" "$linux/ORVASplitter.ax" "$win/orva-conformance.exe" \
         "$win32/orva-conformance.exe"; do
  [ -f "$f" ] || die "$f is missing (build the Linux tree and the Windows files first)"
done
version=$("$linux/orva-play" --version | sed -n '1s/^orva-play \([^ ]*\) .*/\1/p')
[ -n "$version" ] || die "the Linux orva-play names no version"
# The package: the zip, the folder inside it, the installer.
package_name=orva-splitter-$version
zip=$win/$package_name-windows.zip
setup=$win/$package_name-setup.exe
for f in "$zip" "$setup"; do [ -f "$f" ] || die "$f is missing (make package)"; done
fixtures=$linux/fixtures
if [ ! -f "$fixtures/.fixtures-stamp" ]; then
  gen=$(find "$linux" -name orva-fixturegen -type f -perm -u+x | head -n 1)
  [ -n "$gen" ] || die "no fixtures in $fixtures and no orva-fixturegen in $linux"
  bash "$root/tests/fixtures/make-fixtures.sh" "$fixtures" "$gen" >&2
fi

work=$win/wine-tests
rm -rf "$work"
mkdir -p "$work/out"
out=$work/out
eval "$("$root/scripts/wine-prefix.sh" "$work/prefix")"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

passed=0 failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }
check() {  # LABEL CMD...: ok when the command succeeds
  local label=$1; shift
  if "$@"; then ok "$label"; else fail "$label"; fi
}

# ---- the package ---------------------------------------------------------------------
unzip -q "$zip" -d "$work/package"
pkg=$work/package/$package_name
listed=$(unzip -Z1 "$zip")
missing=()
for f in "${PACKAGE_FILES[@]}"; do
  grep -qxF "$package_name/$f" <<<"$listed" || missing+=("$f")
done
for b in "${PACKAGE_BUILDS[@]}"; do
  for d in "${PACKAGE_DLLS[@]}"; do
    grep -qxE "$package_name/$b/$d-[0-9]+\.dll" <<<"$listed" || missing+=("$b/$d-N.dll")
  done
done
check "package: $(basename "$zip") holds both builds' filter, FFmpeg and orva-play, the scripts and the licences${missing[*]:+ (missing ${missing[*]})}" \
  [ ${#missing[@]} -eq 0 ]
# The scripts and texts have CRLF line ends, as cmd.exe and Notepad expect.
crlf_ok=yes
for f in install.cmd uninstall.cmd README.txt; do
  grep -qv $'\r$' "$pkg/$f" && crlf_ok=no
done
check "package: CRLF line ends in the scripts and README.txt" [ "$crlf_ok" = yes ]

# Wine's console ends lines with CRLF. What its tools say on stderr is kept
# for a failure's diagnosis.
wine_run() { timeout "$TOOL_TIMEOUT_S" "$WINE" "$@" 2>>"$out/wine-tools.err" | tr -d '\r'; }

# ---- registration -----------------------------------------------------------------
# The Linux build's registration names the filter's class and check-byte subtype.
ORVA_REGISTRY=$work/linux-registry.txt "$linux/orva-regsvr" "$linux/ORVASplitter.ax" >/dev/null
# The class whose filter-mapper entry carries the friendly name NAME.
class_named() {  # NAME
  local hex
  hex=$(printf '%s' "$1" | iconv -t UTF-16LE | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F)0000
  awk -v want="x$hex" '/^K .*"Instance" "\{[0-9A-F-]*\}"$/ { c = $NF; gsub(/"/, "", c); next }
    /^K / { c = "" } c != "" && $1 == "V" && $2 == "\"FriendlyName\"" && $4 == want { print c; exit }' \
    "$work/linux-registry.txt"
}
clsid=$(class_named "$FILTER_NAME")
subtype=$(sed -n "s/^K .*\"Media%0020Type\" \"$MEDIATYPE_STREAM\" \"\({[0-9A-F-]*}\)\"$/\1/p" \
  "$work/linux-registry.txt" | head -n 1)
splitter_clsid=$(class_named "$SPLITTER_NAME")
if [ -z "$clsid" ] || [ -z "$subtype" ] || [ -z "$splitter_clsid" ]; then
  die "the Linux registration names no class, splitter class or subtype"
fi

ax=$(winpath "$pkg/x64/ORVASplitter.ax")
ax32=$(winpath "$pkg/x86/ORVASplitter.ax")
player=$pkg/x64/orva-play.exe

# ---- the version, as Windows reads the files' VERSIONINFO ------------------------------
versions=$(wine_run "$player" --version || true)
want_fields="FileVersion \"$version\", ProductVersion \"$version\", ProductName \"orva source filter\""
for file in orva-play.exe ORVASplitter.ax; do
  if grep -qF "$file $version.0: $want_fields, FileDescription \"" <<<"$versions"; then
    ok "version: $file carries $version"
  else
    fail "version: $file"; echo "${versions//$'\n'/$'\n'       }"
  fi
done
check "version: orva-play.exe --version names $version" \
  [ "$(head -n 1 <<<"$versions")" = "$("$linux/orva-play" --version)" ]

# ---- install.cmd, where it must refuse ---------------------------------------------------
# Without administrator rights: net and fltmc that refuse, found first on the PATH.
fake=$work/not-admin
mkdir -p "$fake"
printf 'int main(void) { return 2; }\n' | x86_64-w64-mingw32-gcc -x c - -o "$fake/net.exe"
cp "$fake/net.exe" "$fake/fltmc.exe"
rc=0
WINEPATH=$(winpath "$fake") timeout "$TOOL_TIMEOUT_S" "$WINE" cmd /c "$(winpath "$pkg/install.cmd")" \
  >"$out/install-not-admin.out" 2>"$out/install-not-admin.err" || rc=$?
if [ "$rc" = "$NOT_ADMIN_STATUS" ] && grep -q 'administrator' "$out/install-not-admin.err" &&
   ! timeout "$TOOL_TIMEOUT_S" "$WINE" reg query "HKCR\\CLSID\\$clsid" >/dev/null 2>&1; then
  ok "install.cmd without administrator rights: a clear message, nothing registered"
else
  fail "install.cmd without administrator rights: exit $rc"; sed 's/^/       /' "$out/install-not-admin.err"
fi
# regsvr32's failure passed on: the script alone, without the module beside it.
mkdir -p "$work/script-alone"
cp "$pkg/install.cmd" "$work/script-alone/"
rc=0
timeout "$TOOL_TIMEOUT_S" "$WINE" cmd /c "$(winpath "$work/script-alone/install.cmd")" \
  >/dev/null 2>"$out/install-alone.err" || rc=$?
check "install.cmd passes regsvr32's exit code on ($rc)" [ "$rc" = "$REGSVR32_FAIL_LOAD" ]

# ---- install.cmd ----------------------------------------------------------------------
rc=0
timeout "$TOOL_TIMEOUT_S" "$WINE" cmd /c "$(winpath "$pkg/install.cmd")" \
  >"$out/install.out" 2>"$out/install.err" || rc=$?
if [ "$rc" = 0 ]; then ok "install.cmd from the unpacked zip"; else fail "install.cmd: exit $rc"; cat "$out/install.err"; fi

# "NAME<tab>TYPE<tab>DATA" per value of KEY; reg query separates them by four
# spaces. Now and then (once in some fifty runs of the stage) Wine's reg query
# prints nothing for a key that is there, so an empty answer is asked again.
reg_values() {
  local text='' i
  for ((i = 0; i < REG_QUERY_TRIES; i++)); do
    text=$(wine_run reg query "$1" || true)
    [ -z "${text//[$'\n ']/}" ] || break
  done
  sed -n 's/^    \(.*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p; s/^    \(.*\)    \(REG_[A-Z_]*\)$/\1\t\2\t/p' <<<"$text" |
    sort
}
expect_values() {  # LABEL KEY EXPECTED(sorted lines)
  local got
  got=$(reg_values "$2" || true)
  if [ "$got" = "$3" ]; then
    ok "$1"
  else
    fail "$1"
    diff <(echo "$3") <(echo "$got") | sed 's/^/       /' || true
  fi
}

# A filter-mapper entry: its friendly name, its class (when given) and the
# merit in its FilterData.
expect_mapper_entry() {  # LABEL KEY NAME CLSID MERIT_BYTES
  local mapper filterdata
  mapper=$(reg_values "$2" || true)
  filterdata=$(awk -F'\t' '$1 == "FilterData" && $2 == "REG_BINARY" { print $3 }' <<<"$mapper")
  if grep -qxF "$(printf 'FriendlyName\tREG_SZ\t%s' "$3")" <<<"$mapper" &&
     { [ -z "$4" ] || grep -qxF "$(printf 'CLSID\tREG_SZ\t%s' "$4")" <<<"$mapper"; } &&
     [ "${filterdata:8:8}" = "$5" ]; then
    ok "$1"
  else
    fail "$1"; echo "${mapper//$'\n'/$'\n'       }"
  fi
}

expected=$(
  for i in "${!CHECK_BYTES[@]}"; do printf '%s\tREG_SZ\t%s\n' "$i" "${CHECK_BYTES[$i]}"; done
  printf 'Source Filter\tREG_SZ\t%s\n' "$clsid"
)
expect_values "registry: check bytes and source filter" \
  "HKCR\\Media Type\\$MEDIATYPE_STREAM\\$subtype" "$(sort <<<"$expected")"
expect_values "registry: class" "HKCR\\CLSID\\$clsid" "$(printf '(Default)\tREG_SZ\t%s' "$FILTER_NAME")"
expect_values "registry: in-process server" "HKCR\\CLSID\\$clsid\\InprocServer32" \
  "$(printf '(Default)\tREG_SZ\t%s\nThreadingModel\tREG_SZ\tBoth' "$ax" | sort)"
# The 32-bit regsvr32 writes the 32-bit view: the x86 build for 32-bit hosts.
expect_values "registry: in-process server for 32-bit hosts" "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid\\InprocServer32" \
  "$(printf '(Default)\tREG_SZ\t%s\nThreadingModel\tREG_SZ\tBoth' "$ax32" | sort)"
expect_mapper_entry "registry: filter mapper entry, merit normal" \
  "HKCR\\CLSID\\$FILTER_CATEGORY\\Instance\\$clsid" "$FILTER_NAME" "$clsid" "$MERIT_BYTES"

expect_values "registry: splitter class" "HKCR\\CLSID\\$splitter_clsid" \
  "$(printf '(Default)\tREG_SZ\t%s' "$SPLITTER_NAME")"
expect_values "registry: splitter in-process server" "HKCR\\CLSID\\$splitter_clsid\\InprocServer32" \
  "$(printf '(Default)\tREG_SZ\t%s\nThreadingModel\tREG_SZ\tBoth' "$ax" | sort)"
expect_mapper_entry "registry: splitter's filter mapper entry, merit unlikely" \
  "HKCR\\CLSID\\$FILTER_CATEGORY\\Instance\\$splitter_clsid" "$SPLITTER_NAME" "$splitter_clsid" \
  "$SPLITTER_MERIT_BYTES"

# ---- check bytes, one value per key ------------------------------------------------
# Wine's quartz reads each value of a check-byte entry into a buffer the size of
# the value read before it and stops at the first longer one, so of our entry
# it sees value "0" (Matroska) alone; Windows reads them all. So that quartz reaches
# every other pattern as registered, each of them is repeated under a key of the
# stage's own with our source filter; Matroska is still found through the entry
# as registered.
copies=$work/check-byte-copies.reg uncopies=$work/check-byte-uncopies.reg
printf 'REGEDIT4\r\n' >"$copies"; printf 'REGEDIT4\r\n' >"$uncopies"
while IFS=$'\t' read -r name type data; do
  [ "$type" = REG_SZ ] && [[ $name =~ ^[0-9]+$ ]] && [ "$name" != 0 ] || continue
  key="HKEY_CLASSES_ROOT\\Media Type\\$MEDIATYPE_STREAM\\$COPY_SUBTYPE_PREFIX$(printf '%02X' "$name")}"
  printf '\r\n[%s]\r\n"0"="%s"\r\n"Source Filter"="%s"\r\n' "$key" "$data" "$clsid" >>"$copies"
  printf '\r\n[-%s]\r\n' "$key" >>"$uncopies"
done < <(reg_values "HKCR\\Media Type\\$MEDIATYPE_STREAM\\$subtype" || true)
if wine_run reg import "$(winpath "$copies")" >/dev/null; then
  ok "check-byte values repeated one per key"
else
  fail "reg import of the check-byte copies"
fi

# ---- the runs -----------------------------------------------------------------------
# Every case is NAME|FILE|OPTIONS; both builds play it, the Windows one in
# parallel under the one prefix.
cases=()
for f in "$fixtures"/*; do
  [ -f "$f" ] && cases+=("play-$(basename "$f")|$(basename "$f")|")
done
for f in "${CHECK_BYTE_FILES[@]}"; do cases+=("checkbytes-$f|$f|--registered"); done
# Wine's File Source (Async) and our splitter behind it: the trace is the
# source filter's (the Linux side plays the file through the source).
for f in "$fixtures"/*; do
  [ -f "$f" ] && cases+=("splitter-$(basename "$f")|$(basename "$f")|--splitter")
done
cases+=("seek-$SEEK_FILE|$SEEK_FILE|--seek $SEEK_SECONDS")

# The video key frames of FILE in seconds from the container's start, as ffprobe
# reads them: the pts, else the dts, else where the packet before ended (an
# elementary stream carries no times, only durations).
key_times() {  # FILE
  local start
  start=$(ffprobe -v error -show_entries format=start_time -of default=nw=1:nk=1 "$fixtures/$1")
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time,duration_time,flags -of csv=p=0 \
    "$fixtures/$1" |
    awk -F, -v s="$start" 'BEGIN { if (s == "N/A") s = 0 }
      { t = $1 != "N/A" ? $1 : $2 != "N/A" ? $2 : end; end = t + ($3 == "N/A" ? 0 : $3)
        if ($4 ~ /K/) printf "%.6f\n", t - s }' | sort -g
}
# A --seek value onto the key frame at KEY seconds, at the start that the Linux
# build gives it: orva-play truncates seconds times 10^7 to whole units, so half a
# unit more keeps that unit. The file's own time where no sync sample lies near.
seek_onto_key() {  # FILE KEY
  ORVA_REGISTRY=$work/linux-registry.txt timeout "$LINUX_TIMEOUT_S" "$linux/orva-play" --json "$fixtures/$1" \
    2>/dev/null | awk -v k="$2" -v t="$SEEK_TOLERANCE_S" '
      /"event":"sample","pin":"Video"/ && /"sync":true/ {
        s = $0; sub(/.*"start":/, "", s); sub(/,.*/, "", s)
        if (s != "null" && (s / 1e7 - k) ^ 2 <= t ^ 2) found = s }
      END { printf "%.8f", ((found != "" ? found : k * 1e7) + 0.5) / 1e7 }'
}
for row in "${SEEK_TABLE[@]}"; do
  IFS='|' read -r file targets <<<"$row"
  keys=$(key_times "$file")
  before=$(awk -v k="$(head -n 1 <<<"$keys")" -v t="$SEEK_TOLERANCE_S" 'BEGIN { if (k > 2 * t) printf "%.6f", k / 2 }')
  onto=$(seek_onto_key "$file" "$(sed -n 2p <<<"$keys")")
  for t in $before $onto $targets; do cases+=("seektable-$file-$t|$file|--seek $t"); done
done
cases+=("select-$SELECT_FILE|$SELECT_FILE|--select $SELECT_STREAM")
cases+=("switch-$SELECT_FILE|$SELECT_FILE|--select-running $SELECT_STREAM")
cases+=("switch-$SAME_CODEC_FILE|$SAME_CODEC_FILE|--select-running $SAME_CODEC_STREAM")

run_case() {  # NAME FILE OPTIONS: the Windows run, its exit status in NAME.wrc
  local rc=0
  # shellcheck disable=SC2086
  timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json $3 "$(winpath "$fixtures/$2")" \
    >"$out/$1.wine" 2>"$out/$1.wine-err" || rc=$?
  echo "$rc" >"$out/$1.wrc"
}
linux_case() {  # NAME FILE OPTIONS; the Linux graph has no --select-running: a
  local rc=0 opts=${3/--select-running/--select}  # switch replays the file from its start
  opts=${opts/--splitter/}
  # shellcheck disable=SC2086
  ORVA_REGISTRY=$work/linux-registry.txt timeout "$LINUX_TIMEOUT_S" "$linux/orva-play" --json $opts "$fixtures/$2" \
    >"$out/$1.linux" 2>"$out/$1.linux-err" || rc=$?
  echo "$rc" >"$out/$1.lrc"
}

running=0
for c in "${cases[@]}"; do
  IFS='|' read -r name file opts <<<"$c"
  linux_case "$name" "$file" "$opts" &
  run_case "$name" "$file" "$opts" &
  running=$((running + 2))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

# Lines grouped by pin (events of one pin keep their order; between pins it is
# the threads' order), the rest in order ahead of them; CRLF stripped.
by_pin() {
  tr -d '\r' <"$1" |
    awk '{ p = "~"; if (match($0, /"pin":"[^"]*"/)) p = substr($0, RSTART + 7, RLENGTH - 8); print p "\t" $0 }' |
    sort -s -t "$(printf '\t')" -k1,1
}
# Per pin, the samples and end of stream since its last new segment: after a
# seek or a switch, the part that no longer depends on when the request
# landed. No flushes (a restart and a fresh start flush differently), no
# summaries, and no stream table (written before a switch while running, after
# one made before playing).
since_last_segment() {  # an empty trace (a run that wrote nothing) gives nothing, not a failure
  by_pin "$1" | { grep -v -e '"event":"summary"' -e '"event":"flush"' -e '^~' || true; } |
    awk -F'\t' '$2 ~ /"event":"segment"/ { buf[$1] = "" } { buf[$1] = buf[$1] $0 "\n" }
                END { for (p in buf) printf "%s", buf[p] }' |
    sort -s -t "$(printf '\t')" -k1,1
}
segments_per_pin() {  # the fewest new segments that any pin took
  by_pin "$1" | awk -F'\t' '$2 ~ /"event":"segment"/ { n[$1]++ } $1 != "~" { seen[$1] = 1 }
    END { m = -1; for (p in seen) if (m < 0 || n[p] < m) m = n[p] + 0; print m < 0 ? 0 : m }'
}

# A switch that keeps the connection goes on with the file from where it was:
# per pin, the lines of the Wine run since its last new segment are the Linux
# run's new segment (that run switched before playing) and the end of its
# lines, but for the discontinuity that marks the first sample after a flush.
resumes() {  # LINUX WINE: since_last_segment's output of both runs
  awk -F'\t' '
    { line = $2; sub(/"discontinuity":(true|false),/, "", line) }
    FNR == NR { l[$1, ++nl[$1]] = line; next }
    { w[$1, ++nw[$1]] = line }
    END {
      bad = 0
      for (p in nl) if (!(p in nw)) bad = 1
      for (p in nw) {
        off = nl[p] - nw[p]
        if (!(p in nl) || off < 0 || w[p, 1] != l[p, 1]) { bad = 1; continue }
        for (i = 2; i <= nw[p]; i++) if (w[p, i] != l[p, i + off]) bad = 1
      }
      exit bad
    }' "$1" "$2"
}

compare() {  # NAME HOW: "all", "tail" (since the last segment, after a restart)
             # or "resume" (the same after a switch that kept the pin's sink)
  local name=$1 lrc wrc a=$out/$1.linux.cmp b=$out/$1.wine.cmp
  lrc=$(cat "$out/$name.lrc") wrc=$(cat "$out/$name.wrc")
  if [ "$lrc" = 124 ]; then
    fail "$name: the Linux reference did not finish (Wine: exit $wrc, $(wc -l <"$out/$name.wine") lines)"
    return
  fi
  if [ "$wrc" = 124 ]; then fail "$name: timed out under Wine"; return; fi
  if [ "$2" = all ]; then
    by_pin "$out/$name.linux" >"$a"; by_pin "$out/$name.wine" >"$b"
  else
    since_last_segment "$out/$name.linux" >"$a"; since_last_segment "$out/$name.wine" >"$b"
    local n
    if [ "$2" = resume ]; then
      # A pin whose stream had ended before the switch keeps its segment.
      n=$(by_pin "$out/$name.wine" | grep -c '^Audio.*"event":"segment"' || true)
      if [ "$n" -lt 2 ]; then fail "$name: the audio pin took $n new segments, not a switch"; return; fi
    else
      n=$(segments_per_pin "$out/$name.wine")
      if [ "$n" -lt 2 ]; then fail "$name: a pin took $n new segments, not a restart"; return; fi
    fi
  fi
  if [ "$2" = resume ] && ! tr -d '\r' <"$out/$name.wine" | grep -qxF '{"event":"switch","sink":"kept"}'; then
    fail "$name: the pin did not keep its sink"; return
  fi
  if [ "$lrc" != "$wrc" ]; then
    fail "$name: exit $wrc under Wine, $lrc on Linux"; sed 's/^/       /' "$out/$name.wine-err"
  elif [ "$2" = resume ] && resumes "$a" "$b"; then
    ok "$name ($(wc -l <"$b") lines from the switch on, of $(wc -l <"$a"), the sink kept, exit $wrc)"
  elif [ "$2" = resume ]; then
    fail "$name: the lines from the switch on are not the end of the Linux run's (< Linux, > Wine)"
    diff "$a" "$b" | head -n 20 | cut -c1-200 | sed 's/^/       /' || true
  elif ! cmp -s "$a" "$b"; then
    fail "$name: the traces differ (< Linux, > Wine)"
    diff "$a" "$b" | head -n 20 | cut -c1-200 | sed 's/^/       /' || true
  else
    ok "$name ($(wc -l <"$a") lines, exit $wrc)"
  fi
}

# A seek that the Linux build refuses (one segment) plays the file on: all of it compares.
video_segments() { tr -d '\r' <"$1" | grep -c '"event":"segment","pin":"Video"' || true; }
for c in "${cases[@]}"; do
  IFS='|' read -r name _ opts <<<"$c"
  case $opts in
    --seek*) if [ "$(video_segments "$out/$name.linux")" = 1 ]; then compare "$name" all; else compare "$name" tail; fi ;;
    --select-running*) compare "$name" resume ;;
    *) compare "$name" all ;;
  esac
done

# The seek table under Wine: the first video sample of the new segment (the first
# marked as a discontinuity: one of the old segment may still come after it) is a
# sync point, the file's last key frame at or before the target (its first when
# the target precedes them all). A refused seek has been compared whole above.
seek_table_check() {  # NAME FILE TARGET
  local trace=$out/$1.wine first segment start key
  [ "$(cat "$out/$1.wrc")" != 124 ] || return 0
  [ "$(video_segments "$trace")" -ge 2 ] || return 0
  first=$(tr -d '\r' <"$trace" | awk '/"event":"segment","pin":"Video"/ { n++; seg = $0; line = "" }
    n >= 2 && line == "" && /"event":"sample","pin":"Video"/ && /"discontinuity":true/ { line = $0; at = seg }
    END { print at; print line }')
  segment=$(sed -n 1p <<<"$first" | sed -n 's/.*"start":\([-0-9]*\).*/\1/p')
  start=$(sed -n 2p <<<"$first" | sed -n 's/.*"start":\([-0-9]*\).*/\1/p')
  key=$(key_times "$2" | awk -v t="$3" -v e="$SEEK_TOLERANCE_S" 'NR == 1 || $1 <= t + e { k = $1 } END { print k }')
  if [ -z "$start" ]; then
    fail "$1: no video sample after the seek under Wine"
  elif ! sed -n 2p <<<"$first" | grep -qF '"sync":true' ||
       ! awk -v s="$start" -v g="$segment" -v k="$key" -v e="$SEEK_TOLERANCE_S" \
           'BEGIN { d = (s + g) / 1e7 - k; exit !(d <= e && d >= -e) }'; then
    fail "$1: the first video sample under Wine is $(sed -n 2p <<<"$first" | cut -c1-160), not the key frame at $key s"
  else
    ok "$1: the first video sample under Wine is the key frame at $key s"
  fi
}
for c in "${cases[@]}"; do
  IFS='|' read -r name file opts <<<"$c"
  if [[ $name == seektable-* ]]; then seek_table_check "$name" "$file" "${opts#--seek }"; fi
done

# ---- URLs ----------------------------------------------------------------------------------
# nginx binds before it leaves the foreground: an exit status of 0 means it
# listens; a port taken by another program makes it fail, and the next is tried.
# One process, which reads the files as the user who started it.
nginx_dir=$work/nginx
mkdir -p "$nginx_dir/logs" "$nginx_dir/temp" "$nginx_dir/hls"
ffmpeg -v error -i "$fixtures/$HLS_SOURCE" -c copy -f hls -hls_time "$HLS_SEGMENT_SECONDS" \
  -hls_playlist_type vod "$nginx_dir/hls/playlist.m3u8"
nginx_port=
for ((i = 0; i < NGINX_PORT_TRIES; i++)); do
  port=$((NGINX_PORT_BASE + RANDOM % NGINX_PORT_SPAN))
  cat >"$nginx_dir/nginx.conf" <<CONF
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/logs/error.log;
master_process off;
events { worker_connections 64; }
http {
  access_log $nginx_dir/logs/access.log;
  client_body_temp_path $nginx_dir/temp; proxy_temp_path $nginx_dir/temp; fastcgi_temp_path $nginx_dir/temp;
  uwsgi_temp_path $nginx_dir/temp; scgi_temp_path $nginx_dir/temp;
  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    location /fixtures/ { alias $fixtures/; }
    location /hls/ { alias $nginx_dir/hls/; }
  }
}
CONF
  if nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" 2>>"$out/nginx.err"; then nginx_port=$port; break; fi
done
stop_nginx() { [ -z "$nginx_port" ] || nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -s stop 2>/dev/null || true; }
trap 'stop_nginx; "$WINESERVER" -k 2>/dev/null || true' EXIT
url_check() {  # NAME URL LOCAL_FILE
  local rc=0
  timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json "$2" >"$out/$1.wine" 2>"$out/$1.wine-err" || rc=$?
  ORVA_REGISTRY=$work/linux-registry.txt timeout "$LINUX_TIMEOUT_S" "$linux/orva-play" --json "$3" \
    >"$out/$1.linux" 2>"$out/$1.linux-err" || true
  if [ "$rc" = 0 ] && [ -s "$out/$1.linux" ] && cmp -s <(by_pin "$out/$1.linux") <(by_pin "$out/$1.wine"); then
    ok "$1: $2 plays under Wine as the bytes on disk do on Linux ($(wc -l <"$out/$1.wine") lines)"
  else
    fail "$1: exit $rc"; sed 's/^/       /' "$out/$1.wine-err" | tail -n 5
    diff <(by_pin "$out/$1.linux") <(by_pin "$out/$1.wine") | head -n 10 | cut -c1-200 | sed 's/^/       /' || true
  fi
}
if [ -z "$nginx_port" ]; then
  fail "urls: nginx did not start on any of $NGINX_PORT_TRIES ports"; sed 's/^/       /' "$out/nginx.err" | tail -n 5
else
  for f in "${URL_FILES[@]}"; do url_check "http-$f" "http://127.0.0.1:$nginx_port/fixtures/$f" "$fixtures/$f"; done
  url_check "hls-$HLS_SOURCE" "http://127.0.0.1:$nginx_port/hls/playlist.m3u8" "$nginx_dir/hls/playlist.m3u8"
fi
stop_nginx

# ---- FFmpeg's log ----------------------------------------------------------------------
# One at a time: a listening orva-play.exe --verbose takes the prefix's one
# debug-output buffer.
for f in "${UNREADABLE_FILES[@]}"; do
  rc=0
  timeout "$WINE_TIMEOUT_S" "$WINE" "$player" "$(winpath "$fixtures/$f")" >/dev/null 2>"$out/log-$f.err" || rc=$?
  lines=$(tr -d '\r' <"$out/log-$f.err" | grep -c '' || true)
  if [ "$rc" = 1 ] && [ "$lines" = 1 ] && grep -q 'not a media file the library can read' "$out/log-$f.err"; then
    ok "log: $f gives exactly one line on stderr"
  else
    fail "log: $f: exit $rc, $lines lines on stderr"; sed 's/^/       /' "$out/log-$f.err"
  fi
done
for i in "${!LOG_FILES[@]}"; do
  f=${LOG_FILES[$i]}
  rc=0
  timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json "$(winpath "$fixtures/$f")" >/dev/null 2>"$out/quiet-$f.err" || rc=$?
  if [ "$rc" = 0 ] && [ ! -s "$out/quiet-$f.err" ]; then
    ok "log: nothing of FFmpeg's on stderr for $f"
  else
    fail "log: $f without --verbose: exit $rc"; sed 's/^/       /' "$out/quiet-$f.err"
  fi
  rc=0
  timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --verbose --json "$(winpath "$fixtures/$f")" >/dev/null \
    2>"$out/verbose-$f.err" || rc=$?
  if [ "$rc" = 0 ] && tr -d '\r' <"$out/verbose-$f.err" | grep -qF "${LOG_PREFIXES[$i]}"; then
    ok "log: --verbose shows FFmpeg's lines through the debug output for $f"
  else
    fail "log: $f with --verbose: exit $rc"; sed 's/^/       /' "$out/verbose-$f.err"
  fi
done

# ---- a file name outside the ANSI code page ----------------------------------------------
# The command line reaches orva-play.exe as UTF-16; the same bytes as the
# fixture, so the same trace as the Linux run of it.
wide_dir=$work/"名前 ü"
mkdir -p "$wide_dir"
cp "$fixtures/$WIDE_NAME_SOURCE" "$wide_dir/$WIDE_NAME"
rc=0
timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json "$(winpath "$wide_dir/$WIDE_NAME")" >"$out/wide-name.wine" \
  2>"$out/wide-name.wine-err" || rc=$?
if [ "$rc" = 0 ] && cmp -s <(by_pin "$out/play-$WIDE_NAME_SOURCE.linux") <(by_pin "$out/wide-name.wine"); then
  ok "a file name outside the ANSI code page plays as the fixture does"
else
  fail "a file name outside the ANSI code page: exit $rc"; sed 's/^/       /' "$out/wide-name.wine-err"
fi

# ---- a path longer than MAX_PATH ----------------------------------------------------------
# Folders deep enough that the whole name passes MAX_PATH (260): the library's
# file protocol puts the \\?\ form in front where Windows needs it.
long_dir=$work
while [ $(( ${#long_dir} + ${#LONG_PATH_COMPONENT} )) -le "$LONG_PATH_CHARS" ]; do
  long_dir=$long_dir/$LONG_PATH_COMPONENT
done
long_dir=$long_dir/$LONG_PATH_COMPONENT
mkdir -p "$long_dir"
cp "$fixtures/$WIDE_NAME_SOURCE" "$long_dir/$WIDE_NAME_SOURCE"
long_name=$(winpath "$long_dir/$WIDE_NAME_SOURCE")
rc=0
timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json "$long_name" >"$out/long-path.wine" 2>"$out/long-path.wine-err" || rc=$?
if [ "${#long_name}" -gt 260 ] && [ "$rc" = 0 ] &&
   cmp -s <(by_pin "$out/play-$WIDE_NAME_SOURCE.linux") <(by_pin "$out/long-path.wine"); then
  ok "a path of ${#long_name} characters plays as the fixture does"
else
  fail "a path of ${#long_name} characters: exit $rc"; sed 's/^/       /' "$out/long-path.wine-err"
fi

# ---- the conformance program -----------------------------------------------------------
# The module loaded by its path as COM loads it, its filter in quartz's graph:
# one line per check, each failure a line of the stage.
conformance_rc=0
timeout "$WINE_TIMEOUT_S" "$WINE" "$win/orva-conformance.exe" "$ax" "$(winpath "$fixtures")" \
  2>"$out/conformance.err" | tr -d '\r' >"$out/conformance.txt" || conformance_rc=$?
conformance_failed=0
while IFS= read -r line; do
  fail "conformance: ${line#FAIL }"; conformance_failed=$((conformance_failed + 1))
done < <(grep '^FAIL ' "$out/conformance.txt" || true)
summary=$(grep '^conformance: ' "$out/conformance.txt" || true)
if [ "$conformance_rc" -eq 0 ] && [ -n "$summary" ]; then
  ok "conformance (${summary#conformance: })"
elif [ "$conformance_failed" -eq 0 ]; then
  fail "conformance: exit $conformance_rc, ${summary:-no summary}"; sed 's/^/       /' "$out/conformance.err" | tail -n 5
fi

# ---- Wine's own decoders ---------------------------------------------------------------
# Files whose streams Wine 8 has a DirectShow decoder for, rendered from our pins by the
# graph's intelligent connect (orva-play.exe --render) into a sink of ours that takes only
# decoded types. Per pin: the decoder the chain must hold, EC_COMPLETE, and decoded
# samples that add up to the stream as ffprobe's decoding of the file counts them. A pin
# that no decoder of Wine 8.0 takes is a known refusal with its reason (whose fault,
# which part); should it render one day, the note is out of date and the check fails.
readonly RENDER_TOLERANCE_S=0.05  # a decoder's delay or a last block's padding
# FILE|PIN|DECODER|REASON: the filter between our pin and the sink, or none and the reason.
readonly RENDER_CASES=(
  "mpeg1_mp2.mpg|Audio|MPEG Audio Decoder|"
  "mpeg1_mp2.mpg|Video||Wine 8.0 has no MPEG-1/2 video decoder: winegstreamer registers only the audio ones"
  "h264_mp2.ts|Audio|MPEG Audio Decoder|"
  "h264_mp2.ts|Video||Wine 8.0 decodes H.264 only in a Media Foundation transform, no DirectShow filter or DMO"
  "mpeg4_mp2_10s.mkv|Audio|MPEG Audio Decoder|"
  "mp2_mp3_aac.mkv|Audio|MPEG Audio Decoder|"
  "mpeg4_mp2_10s.mkv|Video||Wine 8.0 has no MPEG-4 Part 2 decoder"
  "mpeg4_mp3.avi|Audio|MPEG Layer-3 Decoder|"
  "mpeg4_mp3.avi|Video||Wine 8.0 has no MPEG-4 Part 2 decoder"
  "flv1_mp3.flv|Audio|MPEG Layer-3 Decoder|"
  "flv1_mp3.flv|Video||Wine 8.0 has no Sorenson H.263 decoder"
  "cinepak_adpcm_ms.avi|Video|AVI Decompressor|"
  "cinepak_adpcm_ms.avi|Audio|ACM Wrapper|"
  "adpcm_ima.wav|Audio|ACM Wrapper|"
  "alaw.wav|Audio|ACM Wrapper|"
  "mulaw.wav|Audio|ACM Wrapper|"
  "gsm_ms.wav|Audio|ACM Wrapper|"
  "wmv2_wmav2.asf|Video||Wine 8.0's WMVideo Decoder DMO takes our type, but its IMediaObject::GetOutputType is a stub: the DMO wrapper's output has no type"
  "wmv2_wmav2.asf|Audio||Wine 8.0's WMAudio Decoder DMO: IMediaObject::SetInputType is a stub that takes no type"
)

wine_decoder_checks() {
  local c file pin decoder reason files=() running=0
  for c in "${RENDER_CASES[@]}"; do
    IFS='|' read -r file _ <<<"$c"
    [[ " ${files[*]} " == *" $file "* ]] || files+=("$file")
  done
  for file in "${files[@]}"; do
    ( rc=0
      timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json --render "$(winpath "$fixtures/$file")" \
        >"$out/render-$file.wine" 2>"$out/render-$file.wine-err" || rc=$?
      echo "$rc" >"$out/render-$file.wrc" ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for c in "${RENDER_CASES[@]}"; do
    IFS='|' read -r file pin decoder reason <<<"$c"
    render_check "$file" "$pin" "$decoder" "$reason"
  done
}

# ffprobe's ENTRY of the file's first STREAM (a:0, v:0); a transport stream lists it
# under its program too.
probe_stream() {  # FILE STREAM ENTRY [OPTION...]
  ffprobe -v error "${@:4}" -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 \
    "$fixtures/$1" | sed -n 1p  # reads it all: head would leave ffprobe to a SIGPIPE
}

# The value of KEY in a flat JSON line: a number, true/false, or a string's text.
json_value() { sed -n "s/.*\"$2\":\(\"\([^\"]*\)\"\|\([-0-9a-z.]*\)\).*/\2\3/p" <<<"$1"; }

render_check() {  # FILE PIN DECODER REASON
  local file=$1 pin=$2 decoder=$3 reason=$4 name="render-$1 $2" trace=$out/render-$1.wine
  local rc chain rendered filters summary samples bytes
  rc=$(cat "$out/render-$file.wrc")
  if [ "$rc" = 124 ]; then fail "$name: timed out under Wine"; return; fi
  if [ "$rc" != 0 ]; then fail "$name: exit $rc"; sed 's/^/       /' "$out/render-$file.wine-err" | tail -n 5; return; fi
  chain=$(tr -d '\r' <"$trace" | grep -F "\"event\":\"chain\",\"pin\":\"$pin\"" || true)
  if [ -z "$chain" ]; then fail "$name: no chain line for the pin"; return; fi
  rendered=$(json_value "$chain" rendered) filters=$(json_value "$chain" filters)
  if [ -z "$decoder" ]; then
    if [ "$rendered" = false ]; then
      ok "$name: known refusal ($(json_value "$chain" hr)): $reason"
    else
      fail "$name: renders now through '$filters': the known refusal is out of date"
    fi
    return
  fi
  if [ "$rendered" != true ] || [ "$(json_value "$chain" sink)" != true ]; then
    fail "$name: not rendered into our sink (Render $(json_value "$chain" hr), filters '$filters')"; return
  fi
  if [ "$filters" != "$decoder" ]; then fail "$name: the chain holds '$filters', not '$decoder'"; return; fi
  if ! tr -d '\r' <"$trace" | grep -qxF '{"event":"complete"}'; then fail "$name: no EC_COMPLETE"; return; fi
  summary=$(tr -d '\r' <"$trace" | grep -F "\"event\":\"summary\",\"pin\":\"$pin\"" || true)
  samples=$(json_value "$summary" samples) bytes=$(json_value "$summary" bytes)
  if [ -z "$samples" ] || [ "$samples" = 0 ]; then fail "$name: no decoded samples"; return; fi
  if [ "$pin" = Audio ]; then
    render_check_audio "$name" "$file" "$chain" "$bytes" "$decoder"
  else
    render_check_video "$name" "$file" "$chain" "$samples" "$bytes" "$decoder"
  fi
}

render_check_audio() {  # NAME FILE CHAIN BYTES DECODER
  local rate channels align expected got
  rate=$(probe_stream "$2" a:0 sample_rate)
  channels=$(probe_stream "$2" a:0 channels)
  expected=$(ffprobe -v error -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 "$fixtures/$2" |
    awk '{ n += $1 } END { print n + 0 }')
  align=$(json_value "$3" block_align)
  if [ "$(json_value "$3" rate)" != "$rate" ] || [ "$(json_value "$3" channels)" != "$channels" ] || [ -z "$align" ]; then
    fail "$1: decoded as $(json_value "$3" rate) Hz, $(json_value "$3" channels) channels; the file has $rate Hz, $channels"
    return
  fi
  got=$(($4 / align))
  if awk -v a="$got" -v b="$expected" -v r="$rate" -v t="$RENDER_TOLERANCE_S" \
       'BEGIN { d = (a - b) / r; exit !(d <= t && d >= -t) }'; then
    ok "$1: $5, $got samples of $expected ($(awk -v n="$got" -v r="$rate" 'BEGIN { printf "%.3f", n / r }') s), EC_COMPLETE"
  else
    fail "$1: $5 decoded $got samples, the file decodes to $expected"
  fi
}

render_check_video() {  # NAME FILE CHAIN SAMPLES BYTES DECODER
  local frames size width height
  frames=$(probe_stream "$2" v:0 nb_read_frames -count_frames)
  width=$(probe_stream "$2" v:0 width)
  height=$(probe_stream "$2" v:0 height)
  size=$(json_value "$3" image_size)
  size=${size:-0}
  if [ "$(json_value "$3" width)" != "$width" ] || [ "$(json_value "$3" height)" != "$height" ]; then
    fail "$1: decoded as $(json_value "$3" width)x$(json_value "$3" height), the file is ${width}x$height"
  elif [ "$4" != "$frames" ] || [ "$5" != $(($4 * size)) ]; then
    fail "$1: $6 gave $4 frames ($5 bytes of $size-byte pictures), the file decodes to $frames"
  else
    ok "$1: $6, $4 frames of $frames, ${width}x$height $(json_value "$3" bitcount)-bit, EC_COMPLETE"
  fi
}

wine_decoder_checks

# ---- a track switch through Wine's decoders ----------------------------------------------
# The audio pin rendered through Wine's decoders (--render), the graph run, then
# IAMStreamSelect::Enable while it runs (--select-running). Wine 8.0's MPEG Audio Decoder
# takes MP2 alone, so a switch to MP3 reconnects the pin: that decoder leaves the graph and
# the graph renders the pin anew through its MPEG Layer-3 Decoder into the sink that waits
# behind. No decoder of Wine 8.0 takes AAC, so a switch to it fails with the failure code,
# and the MP2 decoder comes back under its name and plays on. A reconnect stops the graph
# and runs it again, so the pin's last new segment starts where the file restarts: from
# there the sink's decoded audio adds up to the track as ffprobe decodes it.
readonly DECODER_SWITCH_FILE=mp2_mp3_aac.mkv
# NAME|STREAM|PATH|DECODER|TRACK|FROM: the stream switched to, the path the switch line
# names, the decoder behind the pin afterwards, the file's audio track that then plays
# (ffprobe's a:N), and from where: "segment" (the start of the pin's last segment) or
# "whole" (all of it, as without a switch).
readonly DECODER_SWITCH_CASES=(
  "reconnect|1|reconnected|MPEG Layer-3 Decoder|1|segment"
  "failure|2|failed|MPEG Audio Decoder|0|whole"
)
readonly DECODER_BEFORE_SWITCH='MPEG Audio Decoder'

decoder_switch_check() {  # NAME STREAM PATH DECODER TRACK FROM
  local name="switch-decoders-$1" trace=$out/switch-decoders-$1.wine rc chain line hr segment bytes from expected got
  rc=$(cat "$out/switch-decoders-$1.wrc")
  if [ "$rc" = 124 ]; then fail "$name: timed out under Wine"; return; fi
  if [ "$rc" != 0 ]; then fail "$name: exit $rc"; sed 's/^/       /' "$out/switch-decoders-$1.wine-err" | tail -n 5; return; fi
  chain=$(tr -d '\r' <"$trace" | grep -F '"event":"chain","pin":"Audio"' || true)
  if [ "$(json_value "$chain" filters)" != "$DECODER_BEFORE_SWITCH" ]; then
    fail "$name: before the switch the pin plays through '$(json_value "$chain" filters)'"; return
  fi
  line=$(tr -d '\r' <"$trace" | grep -F '"event":"switch"' || true)
  hr=$(json_value "$line" hr)
  if [ "$(json_value "$line" path)" != "$3" ] || [ "$(json_value "$line" filters)" != "$4" ] ||
     [ "$(json_value "$line" state)" != running ]; then
    fail "$name: the switch line is '$line', not path $3 through '$4' with the graph running"; return
  fi
  # S_OK for a switch made; a failure code (severity bit set) for one refused.
  if { [ "$3" = failed ] && [[ $hr != 0x[89A-F]* ]]; } || { [ "$3" != failed ] && [ "$hr" != 0x00000000 ]; }; then
    fail "$name: Enable answered $hr"; return
  fi
  if ! tr -d '\r' <"$trace" | grep -qxF '{"event":"complete"}'; then fail "$name: no EC_COMPLETE"; return; fi
  if [ "$(json_value "$line" rate)" != "$(probe_stream "$DECODER_SWITCH_FILE" "a:$5" sample_rate)" ] ||
     [ "$(json_value "$line" channels)" != "$(probe_stream "$DECODER_SWITCH_FILE" "a:$5" channels)" ] ||
     [ -z "$(json_value "$line" block_align)" ]; then
    fail "$name: decoded as $(json_value "$line" rate) Hz, $(json_value "$line" channels) channels, not as track a:$5"
    return
  fi
  read -r segment bytes < <(tr -d '\r' <"$trace" | awk '
    /"event":"segment","pin":"Audio"/ { s = $0; sub(/.*"start":/, "", s); sub(/,.*/, "", s); seg = s; n = 0 }
    /"event":"sample","pin":"Audio"/ { b = $0; sub(/.*"size":/, "", b); sub(/,.*/, "", b); n += b }
    END { print seg + 0, n + 0 }')
  from=$(awk -v s="$segment" -v how="$6" 'BEGIN { printf "%.6f", how == "whole" ? -1 : s / 1e7 }')
  expected=$(ffprobe -v error -select_streams "a:$5" -show_entries frame=pts_time,nb_samples -of csv=p=0 \
    "$fixtures/$DECODER_SWITCH_FILE" | awk -F, -v f="$from" -v e="$SEEK_TOLERANCE_S" '$1 + e >= f { n += $2 } END { print n + 0 }')
  got=$((bytes / $(json_value "$line" block_align)))
  local span="from $from s"
  [ "$6" != whole ] || span=whole
  if [ "$6" = whole ] && [ "$segment" != 0 ]; then
    fail "$name: the old track plays on from $segment, not whole"
  elif [ "$expected" -gt 0 ] && awk -v a="$got" -v b="$expected" -v r="$(json_value "$line" rate)" -v t="$RENDER_TOLERANCE_S" \
       'BEGIN { d = (a - b) / r; exit !(d <= t && d >= -t) }'; then
    ok "$name: Enable($2) $hr, $3, then $4 in the running graph, $got samples of track a:$5's $expected ($span), EC_COMPLETE"
  else
    fail "$name: $4 decoded $got samples after the switch, track a:$5 decodes to $expected ($span)"
  fi
}

for c in "${DECODER_SWITCH_CASES[@]}"; do
  IFS='|' read -r sw_name sw_stream _ <<<"$c"
  ( rc=0
    timeout "$WINE_TIMEOUT_S" "$WINE" "$player" --json --render --select-running "$sw_stream" \
      "$(winpath "$fixtures/$DECODER_SWITCH_FILE")" >"$out/switch-decoders-$sw_name.wine" \
      2>"$out/switch-decoders-$sw_name.wine-err" || rc=$?
    echo "$rc" >"$out/switch-decoders-$sw_name.wrc" ) &
done
wait
for c in "${DECODER_SWITCH_CASES[@]}"; do
  IFS='|' read -r sw_name sw_stream sw_path sw_decoder sw_track sw_from <<<"$c"
  decoder_switch_check "$sw_name" "$sw_stream" "$sw_path" "$sw_decoder" "$sw_track" "$sw_from"
done

# ---- uninstall.cmd ----------------------------------------------------------------------
wine_run reg import "$(winpath "$uncopies")" >/dev/null || fail "reg import removing the check-byte copies"
gone=yes
if ! timeout "$TOOL_TIMEOUT_S" "$WINE" cmd /c "$(winpath "$pkg/uninstall.cmd")" >/dev/null 2>>"$out/wine-tools.err"; then
  gone=no
fi
for key in "HKCR\\Media Type\\$MEDIATYPE_STREAM\\$subtype" "HKCR\\CLSID\\$clsid" \
           "HKCR\\CLSID\\$FILTER_CATEGORY\\Instance\\$clsid" "HKCR\\CLSID\\$splitter_clsid" \
           "HKCR\\CLSID\\$FILTER_CATEGORY\\Instance\\$splitter_clsid" \
           "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid" \
           "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$FILTER_CATEGORY\\Instance\\$clsid" \
           "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$splitter_clsid"; do
  if timeout "$TOOL_TIMEOUT_S" "$WINE" reg query "$key" >/dev/null 2>&1; then gone=no; fi
done
if [ "$gone" = yes ]; then ok "uninstall.cmd removes what registration wrote"; else fail "uninstall.cmd"; fi

# ---- the installer, here and in a 32-bit prefix ---------------------------------------------
# shellcheck source=scripts/wine-package-stages.sh
source "$root/scripts/wine-package-stages.sh"
installer_stage_win64
installer_stage_win32

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
