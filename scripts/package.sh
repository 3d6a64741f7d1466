#!/usr/bin/env bash
# Builds the Windows package: orva-splitter-VERSION-win64.zip in WIN_BUILD
# (default build-win), after scripts/build-windows.sh has built the files
# there. One folder, orva-splitter-VERSION-win64/, holds the filter, FFmpeg's
# DLLs, orva-play.exe, install.cmd and uninstall.cmd, README.txt, the
# project's LICENSE and, under licenses/, FFmpeg's licence texts with the
# origin of its source and the licences of the runtime parts linked in.
#   package.sh [WIN_BUILD]
# The last line on stdout is the zip's full name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-win}

readonly HOST=x86_64-w64-mingw32
# What the C++ runtime, libgcc and winpthread (linked into the filter and the
# player) and the static zlib (inside avformat and avcodec) come with.
readonly MINGW_COPYRIGHT=/usr/share/doc/mingw-w64-x86-64-dev/copyright
readonly ZLIB_COPYRIGHT=/usr/share/doc/libz-mingw-w64-dev/copyright
# Windows' own tools read these with CRLF line ends.
readonly CRLF_FILES=(install.cmd uninstall.cmd README.txt)

die() { echo "package: $*" >&2; exit 1; }

JOBS=${JOBS:-$(nproc)} bash "$root/scripts/build-windows.sh" "$out" >&2
out=$(cd "$out" && pwd)
prefix=$("$root/scripts/build-ffmpeg-windows.sh" | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$out/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $out/CMakeCache.txt"
name=orva-splitter-$version-win64
zip=$out/$name.zip

stage=$out/package
rm -rf "$stage" "$zip"
dir=$stage/$name
mkdir -p "$dir/licenses"

cp "$out/ORVASplitter.ax" "$out/orva-play.exe" "$dir/"
dlls=("$prefix"/bin/*.dll)
[ -e "${dlls[0]}" ] || die "no FFmpeg DLLs in $prefix/bin"
cp "${dlls[@]}" "$dir/"
cp "$root/package/install.cmd" "$root/package/uninstall.cmd" "$dir/"
sed "s/@VERSION@/$version/g" "$root/package/README.txt.in" >"$dir/README.txt"
cp "$root/LICENSE" "$dir/LICENSE"

for f in LICENSE.md COPYING.LGPLv2.1 copyright; do
  [ -f "$prefix/licenses/$f" ] || die "$prefix/licenses/$f is missing"
  cp "$prefix/licenses/$f" "$dir/licenses/FFmpeg-$f"
done
mv "$dir/licenses/FFmpeg-copyright" "$dir/licenses/FFmpeg-copyright.txt"
mv "$dir/licenses/FFmpeg-LICENSE.md" "$dir/licenses/FFmpeg-LICENSE.md.txt"
mv "$dir/licenses/FFmpeg-COPYING.LGPLv2.1" "$dir/licenses/FFmpeg-COPYING.LGPLv2.1.txt"
for f in COPYING copyright; do
  [ -f "$prefix/licenses/dav1d/$f" ] || die "$prefix/licenses/dav1d/$f is missing"
  cp "$prefix/licenses/dav1d/$f" "$dir/licenses/dav1d-$f.txt"
done
cp "$MINGW_COPYRIGHT" "$dir/licenses/mingw-w64-runtime-copyright.txt"
cp "$ZLIB_COPYRIGHT" "$dir/licenses/zlib-copyright.txt"

# Where FFmpeg's exact source comes from, as the build recorded it.
source_line=$(sed -n 's/^source: //p' "$prefix/orva-build.txt" | sed -n 1p)
dav1d_line=$(sed -n 's/^source: //p' "$prefix/orva-build.txt" | sed -n 2p)
configure_line=$(sed -n 's/^configure: //p' "$prefix/orva-build.txt")
meson_line=$(sed -n 's/^meson: //p' "$prefix/orva-build.txt")
read -r source_package source_version _ <<<"$source_line"
read -r dav1d_package dav1d_version _ <<<"$dav1d_line"
[ -n "$source_version" ] && [ -n "$configure_line" ] || die "$prefix/orva-build.txt names no source or configure line"
[ -n "$dav1d_version" ] && [ -n "$meson_line" ] || die "$prefix/orva-build.txt names no dav1d source or meson line"
cat >"$dir/licenses/FFMPEG-SOURCE.txt" <<TEXT
FFmpeg in this package
======================

The FFmpeg DLLs ($(cd "$dir" && ls -- *.dll | paste -sd ' ' | sed 's/ /, /g'))
are FFmpeg, licensed under the GNU LGPL version 2.1 or later (no GPL or
nonfree parts are enabled), built from Debian's source package:

  source package: $source_package
  version:        $source_version
  fetch it with:  apt-get source $source_package=$source_version

cross-compiled for 64-bit Windows with mingw-w64 and configured with:

  configure $configure_line

(--extra-ldflags names the build machine's folder that held the static zlib
that avformat and avcodec link in.) FFmpeg-LICENSE.md.txt and
FFmpeg-COPYING.LGPLv2.1.txt are FFmpeg's licence texts from that source,
FFmpeg-copyright.txt is Debian's record of its copyright holders.

avcodec's AV1 decoder is dav1d (BSD 2-clause licence), linked in statically,
built from Debian's source package:

  source package: $dav1d_package
  version:        $dav1d_version
  fetch it with:  apt-get source $dav1d_package=$dav1d_version
  built with:     meson $meson_line

dav1d-COPYING.txt is its licence, dav1d-copyright.txt Debian's record of its
copyright holders.
zlib-copyright.txt and mingw-w64-runtime-copyright.txt cover zlib and the
mingw-w64 runtime (winpthreads) built into the files.
TEXT

for f in "${CRLF_FILES[@]}"; do sed -i 's/\r*$/\r/' "$dir/$f"; done
sed -i 's/\r*$/\r/' "$dir/licenses/FFMPEG-SOURCE.txt"

# Fixed times and order: the same files give the same zip.
find "$stage" -exec touch -h -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)" {} +
(cd "$stage" && find "$name" -print | LC_ALL=C sort | zip -q -X -D -@ "$zip")
echo "package: $zip ($(du -k "$zip" | cut -f1) KiB)" >&2
echo "$zip"
