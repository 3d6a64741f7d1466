#!/usr/bin/env bash
# Builds the Windows files with mingw-w64: ORVASplitter.ax, orva-play.exe and
# orva-conformance.exe in OUT (default build-win for x64, build-win32 for x86),
# with the FFmpeg DLLs copied beside them, so that OUT holds everything that an
# installation needs; and orva-bench.exe, the read benchmark through the
# system's filter graph (bench/run-bench.sh runs it).
#   build-windows.sh [--arch=x64|x86] [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=x64
case ${1:-} in --arch=*) arch=${1#--arch=}; shift ;; esac
case $arch in
  x64) HOST=x86_64-w64-mingw32 TOOLCHAIN=mingw-w64-x86_64 default_out=build-win ;;
  x86) HOST=i686-w64-mingw32 TOOLCHAIN=mingw-w64-i686 default_out=build-win32 ;;
  *) echo "build-windows: unknown arch '$arch' (x64 or x86)" >&2; exit 2 ;;
esac
readonly HOST TOOLCHAIN
out=${1:-$root/$default_out}
jobs=${JOBS:-$(nproc)}

# What the Windows build makes; orva-regsvr is Linux's stand-in for regsvr32.
readonly TARGETS=(ORVASplitter orva-play orva-conformance orva-bench)
readonly EXPORTS='DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer'
# The system DLLs that every Windows has, and the FFmpeg DLLs beside us.
readonly ALLOWED_IMPORTS='^(KERNEL32|msvcrt|ADVAPI32|ole32|OLEAUT32|avformat-orva-[0-9]+|avcodec-orva-[0-9]+|avutil-orva-[0-9]+)\.dll$'
# orva-play.exe also reads the files' VERSIONINFO back (--version) through
# VERSION.dll, which every Windows has too; hosts never load the player, so
# the module keeps the shorter list.
# FFmpeg's DLLs: each other and the system's (bcrypt for avutil's random seed,
# WS2_32 for the network protocols, Secur32 for TLS through Schannel);
# nothing of the compiler's runtime, which no Windows has.
readonly FFMPEG_ALLOWED_IMPORTS='^(KERNEL32|msvcrt|bcrypt|WS2_32|Secur32|avcodec-orva-[0-9]+|avutil-orva-[0-9]+|swresample-orva-[0-9]+)\.dll$'
readonly PLAYER_ALLOWED_IMPORTS='^(KERNEL32|msvcrt|ADVAPI32|ole32|OLEAUT32|VERSION|avformat-orva-[0-9]+|avcodec-orva-[0-9]+|avutil-orva-[0-9]+)\.dll$'

die() { echo "build-windows: $*" >&2; exit 1; }

"$root/scripts/setup-windows.sh" >&2
prefix=$("$root/scripts/build-ffmpeg-windows.sh" --host="$HOST" | tail -n 1)
[ -d "$prefix/include/libavformat" ] || die "no FFmpeg prefix"

cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$TOOLCHAIN.cmake" \
  -DORVA_FFMPEG_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j"$jobs" --target "${TARGETS[@]}"
# Every DLL that FFmpeg's own DLLs load, too (swresample for avcodec).
cp "$prefix"/bin/*.dll "$out/"

# The module's exports: exactly the four COM entry points, undecorated (a 32-bit
# build's __stdcall names would otherwise carry @N, and COM looks them up bare).
exports=$("$HOST-objdump" -p "$out/ORVASplitter.ax" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[ \t]*\[ *[0-9]*\] //p' | sort | paste -sd ' ')
[ "$exports" = "$EXPORTS" ] || die "ORVASplitter.ax exports '$exports', not '$EXPORTS'"
check_imports() {  # FILE ALLOWED
  local bad
  bad=$("$HOST-objdump" -p "$1" | sed -n 's/^[ \t]*DLL Name: //p' | grep -Ev "$2" || true)
  [ -z "$bad" ] || die "$(basename "$1") imports $(paste -sd ' ' <<<"$bad")"
}
check_imports "$out/ORVASplitter.ax" "$ALLOWED_IMPORTS"
for dll in "$prefix"/bin/*.dll; do check_imports "$dll" "$FFMPEG_ALLOWED_IMPORTS"; done
check_imports "$out/orva-play.exe" "$PLAYER_ALLOWED_IMPORTS"
check_imports "$out/orva-conformance.exe" "$ALLOWED_IMPORTS"
check_imports "$out/orva-bench.exe" "$ALLOWED_IMPORTS"
echo "build-windows: $out/ORVASplitter.ax, $out/orva-play.exe, $out/orva-conformance.exe and $out/orva-bench.exe"
