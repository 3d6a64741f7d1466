#!/usr/bin/env bash
# cmake --install of the Linux build into a fresh prefix: orva-play and
# orva-regsvr in bin/, the module beside the layer they share under lib/, and
# the installed programs working on their own: the same version, and a file
# found through the registry's check bytes played as the build tree plays it.
#   install-tree.sh BUILD FIXTURES
set -euo pipefail
build=$1
fixtures=$2
readonly FILE=h264_aac.mkv

die() { echo "install-tree: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/orva-play bin/orva-regsvr; do
  [ -x "$prefix/$f" ] || die "no $f"
done
module=$(find "$prefix" -path "$prefix/lib*/orva/ORVASplitter.ax" -type f)
[ -n "$module" ] || die "no lib*/orva/ORVASplitter.ax"
find "$prefix" -name LICENSE -path '*/share/doc/*' | grep -q . || die "no LICENSE under share/doc"

# Nothing of the build tree is needed any more.
for f in "$prefix/bin/orva-play" "$prefix/bin/orva-regsvr" "$module"; do
  if ldd "$f" | grep -F "$build/" >/dev/null; then die "$f loads from the build tree"; fi
  if ldd "$f" | grep -q 'not found'; then die "$f misses a library"; fi
done

[ "$("$prefix/bin/orva-play" --version)" = "$("$build/orva-play" --version)" ] || die "another version"

export ORVA_REGISTRY=$prefix/registry.txt
# orva-regsvr links no FFmpeg, so FreeLibrary unloads the module and the
# libraries Debian's FFmpeg pulls in; what their load-time initialisers keep
# (libgcrypt, libgomp, pixman) the leak check of an address sanitizer build
# can then neither trace nor suppress. Registration's own leaks are checked in
# process by test_module.
regsvr_asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
ASAN_OPTIONS=$regsvr_asan "$prefix/bin/orva-regsvr" "$module" >/dev/null || die "orva-regsvr of the installed module failed"
# Pins play on threads of their own: compare the lines, not their order.
installed=$("$prefix/bin/orva-play" --json --registered "$fixtures/$FILE" | LC_ALL=C sort)
reference=$(ORVA_REGISTRY=$prefix/unused.txt "$build/orva-play" --json "$fixtures/$FILE" | LC_ALL=C sort)
[ -n "$installed" ] && [ "$installed" = "$reference" ] || die "the installed player's trace differs"
ASAN_OPTIONS=$regsvr_asan "$prefix/bin/orva-regsvr" /u "$module" >/dev/null || die "orva-regsvr /u failed"
echo "install-tree: passed"
