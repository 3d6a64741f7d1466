#!/usr/bin/env bash
# The main job on a built-in sample: plays a demo file through the filter.
set -euo pipefail
build=${1:-build}
"$build"/tools/orva-smoke/orva-smoke
