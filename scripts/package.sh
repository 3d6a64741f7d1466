#!/usr/bin/env bash
# Builds the Windows package in WIN_BUILD (default build-win), after
# scripts/build-windows.sh has built the x64 files there and the x86 files in
# WIN32_BUILD (default WIN_BUILD followed by 32):
#   orva-splitter-VERSION-windows.zip, one folder orva-splitter-VERSION/ with
#     x64/ and x86/ (each the filter, FFmpeg's DLLs and orva-play.exe),
#     install.cmd and uninstall.cmd, README.txt, the project's LICENSE and,
#     under licenses/, FFmpeg's and dav1d's licence texts with the origin of
#     their source and the licences of the runtime parts linked in;
#   orva-splitter-VERSION-setup.exe, the installer (NSIS) of the same files
#     but the two scripts.
#   package.sh [WIN_BUILD [WIN32_BUILD]]
# The last two lines on stdout are the zip's and the installer's full names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-win}
out32=${2:-${out%/}32}

# What the C++ runtime, libgcc and winpthread (linked into the filter and the
# player) and the static zlib (inside avformat and avcodec) come with; the
# mingw-w64 runtime's record is the same for both widths.
readonly MINGW_COPYRIGHT=/usr/share/doc/mingw-w64-x86-64-dev/copyright
readonly ZLIB_COPYRIGHT=/usr/share/doc/libz-mingw-w64-dev/copyright
# cmd.exe reads the scripts and Notepad the README with CRLF line ends.
readonly CRLF_FILES=(install.cmd uninstall.cmd README.txt licenses/FFMPEG-SOURCE.txt)
# In the zip only: the installer registers and unregisters by itself.
readonly ZIP_ONLY_FILES=(install.cmd uninstall.cmd)
# ARCH|HOST: the package's folder for each build and its FFmpeg.
readonly BUILDS=("x64|x86_64-w64-mingw32" "x86|i686-w64-mingw32")

die() { echo "package: $*" >&2; exit 1; }

JOBS=${JOBS:-$(nproc)} bash "$root/scripts/build-windows.sh" --arch=x64 "$out" >&2
JOBS=${JOBS:-$(nproc)} bash "$root/scripts/build-windows.sh" --arch=x86 "$out32" >&2
out=$(cd "$out" && pwd) out32=$(cd "$out32" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$out/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $out/CMakeCache.txt"
name=orva-splitter-$version
zip=$out/$name-windows.zip
setup=$out/$name-setup.exe

stage=$out/package
rm -rf "$stage" "$zip" "$setup"
dir=$stage/$name
mkdir -p "$dir/licenses"

declare -A prefixes
for b in "${BUILDS[@]}"; do
  IFS='|' read -r arch host <<<"$b"
  prefixes[$arch]=$("$root/scripts/build-ffmpeg-windows.sh" --host="$host" | tail -n 1)
  from=$out; [ "$arch" = x64 ] || from=$out32
  mkdir -p "$dir/$arch"
  cp "$from/ORVASplitter.ax" "$from/orva-play.exe" "$dir/$arch/"
  dlls=("${prefixes[$arch]}"/bin/*.dll)
  [ -e "${dlls[0]}" ] || die "no FFmpeg DLLs in ${prefixes[$arch]}/bin"
  cp "${dlls[@]}" "$dir/$arch/"
done
prefix=${prefixes[x64]}
cp "$root/package/install.cmd" "$root/package/uninstall.cmd" "$dir/"
sed "s/@VERSION@/$version/g" "$root/package/README.txt.in" >"$dir/README.txt"
cp "$root/LICENSE" "$dir/LICENSE"

# Both builds come from the same sources: one copy of each licence.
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

# Where FFmpeg's exact source comes from, as the builds recorded it: the same
# source and dav1d for both, each with its own configure line.
build_field() {  # ARCH FIELD [N]: the Nth (default first) "FIELD: " line of the build record
  sed -n "s/^$2: //p" "${prefixes[$1]}/orva-build.txt" | sed -n "${3:-1}p"
}
read -r source_package source_version _ <<<"$(build_field x64 source)"
read -r dav1d_package dav1d_version _ <<<"$(build_field x64 source 2)"
meson_line=$(build_field x64 meson)
if [ "$(build_field x86 source)" != "$(build_field x64 source)" ] ||
   [ "$(build_field x86 source 2)" != "$(build_field x64 source 2)" ]; then
  die "the x86 FFmpeg comes from another source than the x64 one"
fi
if [ -z "$source_version" ] || [ -z "$(build_field x64 configure)" ] || [ -z "$(build_field x86 configure)" ]; then
  die "a build record names no source or configure line"
fi
[ -n "$dav1d_version" ] && [ -n "$meson_line" ] || die "the build record names no dav1d source or meson line"
cat >"$dir/licenses/FFMPEG-SOURCE.txt" <<TEXT
FFmpeg in this package
======================

The FFmpeg DLLs ($(cd "$dir/x64" && ls -- *.dll | paste -sd ' ' | sed 's/ /, /g'),
in x64\ and x86\) are FFmpeg, licensed under the GNU LGPL version 2.1 or later
(no GPL or nonfree parts are enabled), built from Debian's source package:

  source package: $source_package
  version:        $source_version
  fetch it with:  apt-get source $source_package=$source_version

cross-compiled with mingw-w64 for 64-bit Windows (x64\), configured with:

  configure $(build_field x64 configure)

and for 32-bit Windows (x86\), configured with:

  configure $(build_field x86 configure)

(--extra-ldflags names the build machine's folder that held the static zlib
that avformat and avcodec link in; --build-suffix gives the DLLs names of
their own, so that a player's own FFmpeg is not taken for them.)
FFmpeg-LICENSE.md.txt and FFmpeg-COPYING.LGPLv2.1.txt are FFmpeg's licence
texts from that source, FFmpeg-copyright.txt is Debian's record of its
copyright holders.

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

# Fixed times and order: the same files give the same zip.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
find "$stage" -exec touch -h -d "@$epoch" {} +
(cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$zip")
echo "package: $zip ($(du -k "$zip" | cut -f1) KiB)" >&2

# The installer: every file but the scripts, listed one per line (sorted, as
# in the zip) for it to write and for its uninstaller to remove.
files=$stage/files.nsh
installed_files() {  # SUBFOLDER: its files that the installer takes, in order
  local f
  for f in $(cd "$dir${1:+/$1}" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort); do
    [[ -z $1 && " ${ZIP_ONLY_FILES[*]} " == *" $f "* ]] || echo "$f"
  done
}
nsis_lines() {  # MACRO SUBFOLDER: "" for the top folder and licenses/
  local f rel
  echo "!macro ORVA_INSTALL_$1"
  while IFS= read -r rel; do
    echo "  SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
    for f in $(installed_files "$rel"); do
      echo "  File \"$dir${rel:+/$rel}/$f\""
    done
  done <<<"$2"
  echo "!macroend"
  echo "!macro ORVA_REMOVE_$1"
  while IFS= read -r rel; do
    for f in $(installed_files "$rel"); do
      echo "  Delete \"\$INSTDIR\\${rel:+${rel//\//\\}\\}$f\""
    done
  done <<<"$2"
  echo "!macroend"
}
{
  nsis_lines COMMON $'\nlicenses'
  nsis_lines X64 x64
  nsis_lines X86 x86
} >"$files"
# No times of the build in it: SetDateSave off, and the header keeps the
# time of NSIS's own stub.
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$files" \
  -DOUTFILE="$setup" "$root/package/orva-splitter.nsi" >&2 || die "makensis failed"
echo "package: $setup ($(du -k "$setup" | cut -f1) KiB)" >&2
echo "$zip"
echo "$setup"
