#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test.
# Tests that need a window run for real: under Xvfb with Mesa's llvmpipe when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh release

export SDL_AUDIODRIVER=dummy
jobs="$(nproc 2>/dev/null || echo 2)"
ctest_command=(ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs")
if [ -z "${DISPLAY:-}" ]; then
  export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
  xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest_command[@]}"
else
  "${ctest_command[@]}"
fi
