#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when missing.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" \
  build-essential cmake pkg-config \
  libgtest-dev libgmock-dev \
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg \
  g++-mingw-w64-x86-64-posix \
  clang libclang-rt-14-dev \
  iso-codes nginx-light
