#!/usr/bin/env bash
# Cross-builds FFmpeg as Windows DLLs (64-bit, or 32-bit with --host=i686-w64-mingw32)
# from Debian's own source package, with dav1d (Debian's source package too, linked
# into avcodec) for AV1, and caches the install prefix outside the checkout, keyed by
# the host, both versions and a hash of the configure line, so that a later run
# returns at once.
#   build-ffmpeg-windows.sh [--host=HOST] [PREFIX_OUT]
# HOST is x86_64-w64-mingw32 (the default) or i686-w64-mingw32. The DLLs carry
# names of our own (avformat-orva-59.dll): a host process that has loaded another
# FFmpeg under the default names does not hand that one to our filter.
# PREFIX_OUT, when given, becomes a symbolic link to the cached prefix. The last
# line on stdout is the prefix; everything else goes to stderr. The prefix also
# holds what a package of the DLLs needs: orva-build.txt (the source package,
# its version and the configure line) and licenses/ (FFmpeg's licence texts
# and Debian's copyright file, from the same source; dav1d's in licenses/dav1d/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "build-ffmpeg-windows: $*" >&2; exit 1; }

HOST=x86_64-w64-mingw32
case ${1:-} in --host=*) HOST=${1#--host=}; shift ;; esac
link=${1:-}
# FFmpeg's --arch and meson's cpu family and cpu for each host.
case $HOST in
  x86_64-w64-mingw32) FFMPEG_ARCH=x86_64 MESON_CPU_FAMILY=x86_64 MESON_CPU=x86_64 HOST_LDFLAGS= HOST_CONFIGURE=() ;;
  # 32-bit code calls libgcc for 64-bit division: linked in, not libgcc_s_dw2-1.dll.
  # Doubles in SSE2 registers, not x87's wider ones, so that the library rounds as
  # on 64-bit hosts (a duration of 2.025 s read as a double must not become 2.024999).
  # That leaves the inline assembly of the CABAC reader too few registers: without
  # it (the external assembly stays; the filter decodes only to probe streams).
  i686-w64-mingw32) FFMPEG_ARCH=x86 MESON_CPU_FAMILY=x86 MESON_CPU=i686 HOST_LDFLAGS=' -static-libgcc'
    HOST_CONFIGURE=(--extra-cflags=-msse2\ -mfpmath=sse --disable-inline-asm) ;;
  *) die "unknown host '$HOST' (x86_64-w64-mingw32 or i686-w64-mingw32)" ;;
esac
readonly HOST FFMPEG_ARCH MESON_CPU_FAMILY MESON_CPU HOST_LDFLAGS
cache=${ORVA_CACHE:-$HOME/.cache/orva}
case $cache in /*) ;; *) cache=$PWD/$cache ;; esac  # the prefix is written into .pc files
jobs=${JOBS:-$(nproc)}

readonly SOURCE_PACKAGE=ffmpeg
# The host's FFmpeg: the Windows build follows its version when the archive has it.
readonly HOST_DEV_PACKAGE=libavformat-dev
# AV1 has no software decoder inside FFmpeg 5.1: without dav1d the library cannot
# tell an AV1 stream's pixel format, and Windows would describe it otherwise than
# Linux. The Windows build follows the host's dav1d (an installed binary package
# built from this source) when the archive has it.
readonly DAV1D_PACKAGE=dav1d
readonly ZLIB_STATIC=/usr/$HOST/lib/libz.a
readonly ARCHIVE_ORIGIN=Debian
# Appended to every DLL's name: avformat-orva-59.dll.
readonly BUILD_SUFFIX=-orva

base=$cache/ffmpeg-$HOST
aptdir=$cache/apt
# Holds only the static zlib, so that -lz cannot pick up zlib1.dll's import library.
zlibdir=$base/static-zlib

# Shared DLLs that can read every container and fill in every stream's parameters:
# all demuxers, parsers, bitstream filters and decoders (the decoders and
# swresample are what give sizes, rates, channels and formats), the protocols
# that the filter's schemes may reach (the file, HTTP(S) with HLS's AES
# segments, RTSP's, RTMP, UDP and RTP), TLS through Windows' own Schannel (no
# TLS library in the package), and nothing that writes or plays. No link time
# in the DLLs' headers, as in the filter's: the same sources give the same files.
CONFIGURE=(
  --target-os=mingw32 "--arch=$FFMPEG_ARCH" --enable-cross-compile
  "--cross-prefix=$HOST-" "--cc=$HOST-gcc-win32"
  "--extra-ldflags=-L$zlibdir -Wl,--no-insert-timestamp$HOST_LDFLAGS"
  "--build-suffix=$BUILD_SUFFIX"
  "${HOST_CONFIGURE[@]}"
  --enable-shared --disable-static
  --disable-programs --disable-doc
  --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
  --disable-encoders --disable-muxers --disable-hwaccels
  --disable-devices --disable-filters
  --disable-protocols --enable-protocol=file,http,https,tls,tcp,udp,rtp,rtmp,crypto
  --disable-autodetect --enable-zlib --enable-w32threads --enable-schannel
  --enable-libdav1d --pkg-config=pkg-config --pkg-config-flags=--static
)
# dav1d as a static library: only the decoder, no tools, tests or examples.
DAV1D_OPTIONS=(
  -Ddefault_library=static -Denable_tools=false -Denable_tests=false
  -Denable_examples=false --buildtype=release
)
# FFmpeg's install strips the DLLs, and strip writes the time of day into the
# header that the linker left without one, unless the environment names a time.
readonly INSTALL_ENV=(SOURCE_DATE_EPOCH=0)
confhash=$(printf '%s\n' "${CONFIGURE[@]}" "${DAV1D_OPTIONS[@]}" "${INSTALL_ENV[@]}" | sha256sum | cut -c1-12)

prefix_for() {  # FFMPEG_VERSION DAV1D_VERSION -> cached prefix path (no epochs in names)
  echo "$base/${1#*:}-dav1d-${2#*:}-$confhash"
}

# FFmpeg's licence texts, as the source carries them, and Debian's record of
# every copyright holder in it; dav1d's licence and Debian's record of it.
readonly LICENCE_FILES=(LICENSE.md COPYING.LGPLv2.1 COPYING.LGPLv3 COPYING.GPLv2 COPYING.GPLv3 debian/copyright)
readonly DAV1D_LICENCE_FILES=(COPYING debian/copyright)
complete() {  # PREFIX: built, and with the licences (prefixes of older runs lack them)
  [ -f "$1/orva-build.txt" ] && [ -f "$1/licenses/copyright" ] && [ -f "$1/licenses/dav1d/COPYING" ]
}
copy_licences() {  # FFMPEG_SOURCE DAV1D_SOURCE PREFIX
  local f
  mkdir -p "$3/licenses/dav1d"
  for f in "${LICENCE_FILES[@]}"; do
    [ -f "$1/$f" ] || die "the source has no $f"
    cp "$1/$f" "$3/licenses/"
  done
  for f in "${DAV1D_LICENCE_FILES[@]}"; do
    [ -f "$2/$f" ] || die "the dav1d source has no $f"
    cp "$2/$f" "$3/licenses/dav1d/"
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

host_source_version() {  # SOURCE: version of an installed binary package built from it
  { dpkg-query -W -f='${Status}\t${source:Package}\t${source:Version}\n' 2>/dev/null || true; } |
    awk -F'\t' -v s="$1" '$1 == "install ok installed" && $2 == s { print $3; exit }'
}

# Fast path: the host's versions are already built with this configuration.
want=$(host_version)
want_dav1d=$(host_source_version "$DAV1D_PACKAGE")
if [ -n "$want" ] && [ -n "$want_dav1d" ] && complete "$(prefix_for "$want" "$want_dav1d")"; then
  finish "$(prefix_for "$want" "$want_dav1d")"
fi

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

source_versions() {  # PACKAGE: none before the first update
  { apt-cache "${APT_OPTS[@]}" showsrc --only-source "$1" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -u
}

newest() {  # newest Debian version among stdin's lines
  local best='' v
  while IFS= read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

lacks() {  # WANTED VERSIONS: true when a version is wanted that the list lacks
  [ -n "$1" ] && ! grep -qxF "$1" <<<"$2"
}

choose() {  # PACKAGE WANTED VERSIONS: the wanted version, else the archive's newest
  [ -n "$3" ] || die "no '$1' source package in the archive's index"
  if [ -z "$2" ] || lacks "$2" "$3"; then
    [ -n "$2" ] && echo "build-ffmpeg-windows: the archive no longer has $1 $2; using its newest" >&2
    newest <<<"$3"
  else
    echo "$2"
  fi
}

write_sources
versions=$(source_versions "$SOURCE_PACKAGE")
dav1d_versions=$(source_versions "$DAV1D_PACKAGE")
if [ "$changed" = 1 ] || [ -z "$versions" ] || [ -z "$dav1d_versions" ] ||
  lacks "$want" "$versions" || lacks "$want_dav1d" "$dav1d_versions"; then
  apt_update
  versions=$(source_versions "$SOURCE_PACKAGE")
  dav1d_versions=$(source_versions "$DAV1D_PACKAGE")
fi
want=$(choose "$SOURCE_PACKAGE" "$want" "$versions")
want_dav1d=$(choose "$DAV1D_PACKAGE" "$want_dav1d" "$dav1d_versions")
prefix=$(prefix_for "$want" "$want_dav1d")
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

fetch_source() {  # PACKAGE VERSION CHECK_FILE: unpacks once into $base/src, prints the folder
  local dir=$base/src/$1-${2#*:} unpacked
  if [ ! -f "$dir/$3" ]; then
    echo "build-ffmpeg-windows: fetching Debian's $1 $2 source" >&2
    rm -rf "$tmp/fetch"
    mkdir "$tmp/fetch"
    (cd "$tmp/fetch" && run_logged "$tmp/fetch.log" \
      apt-get "${APT_OPTS[@]}" -q source --only-source "$1=$2")
    unpacked=$(find "$tmp/fetch" -mindepth 1 -maxdepth 1 -type d -name "$1-*")
    if [ -z "$unpacked" ] || [ ! -f "$unpacked/$3" ]; then
      die "the $1 source package did not unpack"
    fi
    mkdir -p "$base/src"
    rm -rf "$dir"
    mv "$unpacked" "$dir"
  fi
  echo "$dir"
}

src=$(fetch_source "$SOURCE_PACKAGE" "$want" configure)
dav1d_src=$(fetch_source "$DAV1D_PACKAGE" "$want_dav1d" meson.build)

if [ -f "$prefix/orva-build.txt" ]; then  # built before the licences were kept
  copy_licences "$src" "$dav1d_src" "$prefix"
  finish "$prefix"
fi

[ -f "$ZLIB_STATIC" ] || die "$ZLIB_STATIC is missing"
mkdir -p "$zlibdir"
ln -sfn "$ZLIB_STATIC" "$zlibdir/libz.a"

start=$SECONDS
# dav1d goes into a private prefix of the temporary folder: FFmpeg links it in
# statically, so the installed prefix needs none of it.
dav1d_prefix=$tmp/dav1d
cat >"$tmp/meson-cross.txt" <<CROSS
[binaries]
c = '$HOST-gcc-win32'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
[host_machine]
system = 'windows'
cpu_family = '$MESON_CPU_FAMILY'
cpu = '$MESON_CPU'
endian = 'little'
CROSS
echo "build-ffmpeg-windows: building dav1d" >&2
run_logged "$tmp/dav1d-setup.log" meson setup "$tmp/dav1d-build" "$dav1d_src" \
  --cross-file "$tmp/meson-cross.txt" --prefix="$dav1d_prefix" --libdir=lib "${DAV1D_OPTIONS[@]}"
run_logged "$tmp/dav1d-build.log" ninja -C "$tmp/dav1d-build" -j"$jobs" install
# FFmpeg's configure finds dav1d, and only dav1d, through pkg-config.
export PKG_CONFIG_LIBDIR=$dav1d_prefix/lib/pkgconfig PKG_CONFIG_PATH=
dav1d_built=$SECONDS

mkdir "$tmp/build"
cd "$tmp/build"
echo "build-ffmpeg-windows: configuring" >&2
run_logged configure.log "$src/configure" --prefix="$prefix" "${CONFIGURE[@]}"
configured=$SECONDS
echo "build-ffmpeg-windows: building with $jobs jobs" >&2
run_logged make.log make -j"$jobs"
run_logged install.log env "${INSTALL_ENV[@]}" make install DESTDIR="$tmp/stage"
built=$SECONDS
{
  echo "source: $SOURCE_PACKAGE $want (Debian)"
  echo "configure: ${CONFIGURE[*]}"
  echo "source: $DAV1D_PACKAGE $want_dav1d (Debian), linked in statically"
  echo "meson: ${DAV1D_OPTIONS[*]}"
} >"$tmp/stage$prefix/orva-build.txt"
copy_licences "$src" "$dav1d_src" "$tmp/stage$prefix"
mv "$tmp/stage$prefix" "$prefix"
echo "build-ffmpeg-windows: dav1d $((dav1d_built - start)) s, configure $((configured - dav1d_built)) s," \
  "build $((built - configured)) s" >&2
finish "$prefix"
