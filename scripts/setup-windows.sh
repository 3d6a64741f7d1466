#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its Wine stage need,
# when missing: the mingw-w64 cross compilers, what cross-building FFmpeg from
# Debian's source takes, and Wine with the GStreamer plugins its media needs.
set -euo pipefail

PACKAGES=(
  mingw-w64 g++-mingw-w64-x86-64-posix
  nasm libz-mingw-w64-dev dpkg-dev make xz-utils
  wine wine64
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run as root:" >&2
  echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
