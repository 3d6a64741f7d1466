#!/usr/bin/env bash
# Makes a fresh, headless Wine prefix in DIR (absent or empty), 64-bit (which
# runs 32-bit programs too) or with --arch=win32 32-bit only, and prints the
# exports that a caller needs to run programs in it:
#   eval "$(scripts/wine-prefix.sh [--arch=win64|win32] DIR)" && "$WINE" prog.exe
set -euo pipefail

arch=win64
case ${1:-} in --arch=*) arch=${1#--arch=}; shift ;; esac
# Debian puts neither loader on the PATH; the 32-bit one comes with wine32:i386.
case $arch in
  win64) WINE_LOADER=/usr/lib/wine/wine64 WINE_SERVER=/usr/lib/wine/wineserver64 ;;
  win32) WINE_LOADER=/usr/lib/wine/wine WINE_SERVER=/usr/lib/wine/wineserver32 ;;
  *) echo "wine-prefix: unknown arch '$arch' (win64 or win32)" >&2; exit 2 ;;
esac
readonly WINE_LOADER WINE_SERVER
# A first boot takes a few seconds; a boot that has not finished by then hangs.
readonly BOOT_TIMEOUT_S=180
# No Mono or Gecko installers, no sound drivers: nothing a headless test needs.
readonly DLL_OVERRIDES='mscoree,mshtml=;winealsa.drv,winepulse.drv='

die() { echo "wine-prefix: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 [--arch=win64|win32] DIR" >&2; exit 2; }
[ -x "$WINE_LOADER" ] || die "$WINE_LOADER is missing; run scripts/setup-windows.sh"
[ ! -e "$1" ] || [ -d "$1" ] || die "$1 is not a directory"
[ -z "$(ls -A "$1" 2>/dev/null)" ] || die "$1 is not empty"
mkdir -p "$1"
dir=$(cd "$1" && pwd)

export WINEPREFIX=$dir WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=$DLL_OVERRIDES
unset DISPLAY WAYLAND_DISPLAY

# wineboot returns before the processes it starts are done; the server waits for
# them. Its chatter is shown only when the boot fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! timeout "$BOOT_TIMEOUT_S" "$WINE_LOADER" wineboot -i >"$log" 2>&1 ||
   ! timeout "$BOOT_TIMEOUT_S" "$WINE_SERVER" -w; then
  "$WINE_SERVER" -k 2>/dev/null || true
  cat "$log" >&2
  die "booting the prefix in $dir failed"
fi
[ -f "$dir/system.reg" ] || die "booting left no registry in $dir"

printf 'export WINEPREFIX=%q\n' "$dir"
printf 'export WINEARCH=%s\n' "$arch"
printf 'export WINEDEBUG=-all\n'
printf "export WINEDLLOVERRIDES='%s'\n" "$DLL_OVERRIDES"
printf 'export WINE=%q\n' "$WINE_LOADER"
printf 'export WINESERVER=%q\n' "$WINE_SERVER"
printf 'unset DISPLAY WAYLAND_DISPLAY\n'
