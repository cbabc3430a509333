#!/usr/bin/env bash
# Configures and builds one preset (default "release") with Ninja: every target, or the targets
# named after the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
# Let ccache serve a clone in another folder from the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset "$preset" >/dev/null
build_arguments=(--preset "$preset")
if [ "$#" -gt 1 ]; then
  build_arguments+=(--target "${@:2}")
fi
cmake --build "${build_arguments[@]}"
