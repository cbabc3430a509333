#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test:
#   release  - the whole suite, including the tests that open a real window;
#   asan     - AddressSanitizer + UndefinedBehaviorSanitizer over the suites of threads,
#              processes, parsers of outside data and software drawing;
#   tsan     - ThreadSanitizer over the suites of threads and processes;
#   native   - a -march=native build over the golden-value suites, so no fused multiply-add
#              creeps into the bit-exact world generation.
# Tests that need a window run under Xvfb with Mesa's llvmpipe when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

export SDL_AUDIODRIVER=dummy
jobs="$(nproc 2>/dev/null || echo 2)"

run_ctest() {
  local preset="$1"
  shift
  echo "=== ${preset}: tests"
  ctest --test-dir "build/${preset}" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

for preset in asan tsan native release; do
  echo "=== ${preset}: build"
  bash scripts/build.sh "$preset"
done

run_ctest asan -LE gl
run_ctest tsan -LE gl
run_ctest native -LE gl
if [ -z "${DISPLAY:-}" ]; then
  export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
  echo "=== release: tests"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"
else
  run_ctest release
fi
