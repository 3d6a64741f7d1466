#!/usr/bin/env bash
# Cross-builds FFmpeg as 64-bit Windows DLLs from Debian's own source package and
# caches the install prefix outside the checkout, keyed by the FFmpeg version and
# a hash of the configure line, so that a later run returns at once.
#   build-ffmpeg-windows.sh [PREFIX_OUT]
# PREFIX_OUT, when given, becomes a symbolic link to the cached prefix. The last
# line on stdout is the prefix; everything else goes to stderr. The prefix also
# holds what a package of the DLLs needs: orva-build.txt (the source package,
# its version and the configure line) and licenses/ (FFmpeg's licence texts
# and Debian's copyright file, from the same source).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
link=${1:-}
cache=${ORVA_CACHE:-$HOME/.cache/orva}
case $cache in /*) ;; *) cache=$PWD/$cache ;; esac  # the prefix is written into .pc files
jobs=${JOBS:-$(nproc)}

readonly HOST=x86_64-w64-mingw32
readonly SOURCE_PACKAGE=ffmpeg
# The host's FFmpeg: the Windows build follows its version when the archive has it.
readonly HOST_DEV_PACKAGE=libavformat-dev
readonly ZLIB_STATIC=/usr/$HOST/lib/libz.a
readonly ARCHIVE_ORIGIN=Debian

base=$cache/ffmpeg-$HOST
aptdir=$cache/apt
# Holds only the static zlib, so that -lz cannot pick up zlib1.dll's import library.
zlibdir=$base/static-zlib

# Shared DLLs that can read every container and fill in every stream's parameters:
# all demuxers, parsers, bitstream filters and decoders (the decoders and
# swresample are what give sizes, rates, channels and formats), the file protocol
# only, and nothing that writes, plays or talks to a network.
CONFIGURE=(
  --target-os=mingw32 --arch=x86_64 --enable-cross-compile
  "--cross-prefix=$HOST-" "--cc=$HOST-gcc-win32" --pkg-config=false
  "--extra-ldflags=-L$zlibdir"
  --enable-shared --disable-static
  --disable-programs --disable-doc
  --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
  --disable-network --disable-encoders --disable-muxers --disable-hwaccels
  --disable-devices --disable-filters
  --disable-protocols --enable-protocol=file
  --disable-autodetect --enable-zlib --enable-w32threads
)
confhash=$(printf '%s\n' "${CONFIGURE[@]}" | sha256sum | cut -c1-12)

die() { echo "build-ffmpeg-windows: $*" >&2; exit 1; }

prefix_for() {  # VERSION -> cached prefix path (the epoch is no part of a file name)
  echo "$base/${1#*:}-$confhash"
}

# FFmpeg's licence texts, as the source carries them, and Debian's record of
# every copyright holder in it.
readonly LICENCE_FILES=(LICENSE.md COPYING.LGPLv2.1 COPYING.LGPLv3 COPYING.GPLv2 COPYING.GPLv3 debian/copyright)
complete() {  # PREFIX: built, and with the licences (prefixes of older runs lack them)
  [ -f "$1/orva-build.txt" ] && [ -f "$1/licenses/copyright" ]
}
copy_licences() {  # SOURCE PREFIX
  mkdir -p "$2/licenses"
  for f in "${LICENCE_FILES[@]}"; do
    [ -f "$1/$f" ] || die "the source has no $f"
    cp "$1/$f" "$2/licenses/"
  done
}

finish() {  # PREFIX
  if [ -n "$link" ]; then
    [ -e "$link" ] && [ ! -L "$link" ] && die "$link exists and is not a symbolic link"
    ln -sfn "$1" "$link"
  fi
  echo "$1"
  exit 0
}

host_version() {  # empty when the package is not installed
  { dpkg-query -W -f='${Status} ${source:Version}\n' "$HOST_DEV_PACKAGE" 2>/dev/null || true; } |
    sed -n 's/^install ok installed //p'
}

# Fast path: the host's version is already built with this configuration.
want=$(host_version)
[ -n "$want" ] && complete "$(prefix_for "$want")" && finish "$(prefix_for "$want")"

"$root/scripts/setup-windows.sh" >&2
mkdir -p "$base" "$aptdir"
exec 9>"$base/.lock"
flock 9
# Under the lock nobody else is building: leftovers are from interrupted runs.
rm -rf "$base"/tmp.*

# --- A private apt setup whose deb-src entries mirror the machine's Debian entries.
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$aptdir/sources.list"
  -o "Dir::Etc::sourceparts=$aptdir/sources.list.d"
  -o "Dir::State::Lists=$aptdir/lists"
  -o "Dir::Cache=$aptdir/cache"
)

# shellcheck disable=SC2016  # $(FIELD) is apt's own format syntax
machine_entries() {  # "FILE:N" of each enabled deb entry from Debian's archive
  local known
  known=$(apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(SOURCESENTRY)' |
    awk -v o="$ARCHIVE_ORIGIN" '$1 == "deb" && $2 == o { print $3 }' | sort -u)
  if [ -n "$known" ]; then
    echo "$known"
  else  # the machine has fetched no lists yet: no origins to go by, take every entry
    apt-get indextargets --no-release-info --format '$(TARGET_OF) $(SOURCESENTRY)' |
      awk '$1 == "deb" { print $2 }' | sort -u
  fi
}

# Copies entry N of FILE as a source entry: line N of a one-line list, or the N-th
# stanza of a deb822 file (comment-only stanzas do not count, as for apt).
source_entry() {  # FILE N
  case $1 in
    *.sources)
      awk -v n="$2" '
        /^[ \t]*$/ { if (body) count++; body = 0; next }
        /^#/ { next }
        { body = 1 }
        count == n - 1 {
          if (tolower($0) ~ /^types:/) print "Types: deb-src"; else print
        }' "$1"
      echo ;;
    *)
      sed -n "${2}s/^[ \t]*deb[ \t]/deb-src /p" "$1" ;;
  esac
}

write_sources() {
  local entries list=$aptdir/new.list parts=$aptdir/new.sources
  entries=$(machine_entries)
  [ -n "$entries" ] || die "the machine's apt sources have no entry for Debian's archive"
  : >"$list"; : >"$parts"
  while IFS= read -r e; do
    case ${e%:*} in
      *.sources) source_entry "${e%:*}" "${e##*:}" >>"$parts" ;;
      *) source_entry "${e%:*}" "${e##*:}" >>"$list" ;;
    esac
  done <<<"$entries"
  mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  changed=0
  cmp -s "$list" "$aptdir/sources.list" || changed=1
  cmp -s "$parts" "$aptdir/sources.list.d/debian-src.sources" || changed=1
  mv "$list" "$aptdir/sources.list"
  mv "$parts" "$aptdir/sources.list.d/debian-src.sources"
}

apt_update() {
  echo "build-ffmpeg-windows: updating the private source index" >&2
  apt-get "${APT_OPTS[@]}" -q update >&2 || die "apt-get update failed on the private source list"
}

source_versions() {  # none before the first update
  { apt-cache "${APT_OPTS[@]}" showsrc --only-source "$SOURCE_PACKAGE" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -u
}

newest() {  # newest Debian version among stdin's lines
  local best='' v
  while IFS= read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

write_sources
versions=$(source_versions)
if [ "$changed" = 1 ] || [ -z "$versions" ] || { [ -n "$want" ] && ! grep -qxF "$want" <<<"$versions"; }; then
  apt_update
  versions=$(source_versions)
fi
[ -n "$versions" ] || die "no '$SOURCE_PACKAGE' source package in the archive's index"
if [ -z "$want" ] || ! grep -qxF "$want" <<<"$versions"; then
  [ -n "$want" ] && echo "build-ffmpeg-windows: the archive no longer has $want; using its newest" >&2
  want=$(newest <<<"$versions")
fi
prefix=$(prefix_for "$want")
complete "$prefix" && finish "$prefix"

# --- Everything below works in a temporary folder that is renamed when complete.
tmp=$(mktemp -d "$base/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
log=$base/last-failure.log

run_logged() {  # LOG CMD...: keeps the log of a failed step outside the temp folder
  local out=$1; shift
  if ! "$@" >"$out" 2>&1; then
    cp "$out" "$log"
    tail -n 20 "$out" >&2
    die "failed: $* (log: $log)"
  fi
}

src=$base/src/$SOURCE_PACKAGE-${want#*:}
if [ ! -f "$src/configure" ]; then
  echo "build-ffmpeg-windows: fetching Debian's $SOURCE_PACKAGE $want source" >&2
  mkdir "$tmp/fetch"
  (cd "$tmp/fetch" && run_logged "$tmp/fetch.log" \
    apt-get "${APT_OPTS[@]}" -q source --only-source "$SOURCE_PACKAGE=$want")
  unpacked=$(find "$tmp/fetch" -mindepth 1 -maxdepth 1 -type d -name "$SOURCE_PACKAGE-*")
  if [ -z "$unpacked" ] || [ ! -f "$unpacked/configure" ]; then
    die "the source package did not unpack"
  fi
  mkdir -p "$base/src"
  rm -rf "$src"
  mv "$unpacked" "$src"
fi

if [ -f "$prefix/orva-build.txt" ]; then  # built before the licences were kept
  copy_licences "$src" "$prefix"
  finish "$prefix"
fi

[ -f "$ZLIB_STATIC" ] || die "$ZLIB_STATIC is missing"
mkdir -p "$zlibdir"
ln -sfn "$ZLIB_STATIC" "$zlibdir/libz.a"

mkdir "$tmp/build"
cd "$tmp/build"
start=$SECONDS
echo "build-ffmpeg-windows: configuring" >&2
run_logged configure.log "$src/configure" --prefix="$prefix" "${CONFIGURE[@]}"
configured=$SECONDS
echo "build-ffmpeg-windows: building with $jobs jobs" >&2
run_logged make.log make -j"$jobs"
run_logged install.log make install DESTDIR="$tmp/stage"
built=$SECONDS
{
  echo "source: $SOURCE_PACKAGE $want (Debian)"
  echo "configure: ${CONFIGURE[*]}"
} >"$tmp/stage$prefix/orva-build.txt"
copy_licences "$src" "$tmp/stage$prefix"
mv "$tmp/stage$prefix" "$prefix"
echo "build-ffmpeg-windows: configure $((configured - start)) s, build $((built - configured)) s" >&2
finish "$prefix"
