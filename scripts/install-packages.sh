#!/usr/bin/env bash
# install-packages.sh [--no-install-recommends] [--foreign-arch=ARCH] PACKAGE...:
# installs the Debian packages that are missing, as root, after adding ARCH
# (for PACKAGE:ARCH names) to dpkg's architectures ahead of the one apt-get
# update; as another user it prints the exact commands and fails.
set -euo pipefail

options=()
foreign=
while [ $# -gt 0 ]; do
  case $1 in
    --no-install-recommends) options+=("$1"); shift ;;
    --foreign-arch=*) foreign=${1#--foreign-arch=}; shift ;;
    *) break ;;
  esac
done

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

add_arch=
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qxF "$foreign"; then
  add_arch=$foreign
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run as root:" >&2
  echo "  ${add_arch:+dpkg --add-architecture $add_arch && }apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${options[*]} ${missing[*]}" >&2
  exit 1
fi
[ -z "$add_arch" ] || dpkg --add-architecture "$add_arch"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${options[@]}" "${missing[@]}"
