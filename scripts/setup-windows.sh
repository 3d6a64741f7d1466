#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its Wine stage need,
# when missing: the mingw-w64 cross compilers for 64-bit and 32-bit Windows,
# what cross-building FFmpeg from Debian's source takes, Wine (64-bit, and
# 32-bit from the i386 architecture, which this adds) with the GStreamer
# plugins its media needs (-good for the MPEG audio decoders: mpg123,
# mpegaudioparse; -libav for the Windows Media DMOs, which Wine does not create
# without it), zip/unzip for the package and the Wine stage that installs from
# it, and NSIS for the installer.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" --no-install-recommends --foreign-arch=i386 \
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  nasm meson ninja-build pkg-config libz-mingw-w64-dev dpkg-dev make xz-utils \
  wine wine64 wine32:i386 zip unzip nsis \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
