#!/usr/bin/env bash
# Installs what is missing, checks that every source and header under src/ compiles on its own,
# builds every target and runs every test:
#   release  - the whole suite, including the tests that open a real window;
#   asan     - AddressSanitizer + UndefinedBehaviorSanitizer over the suites of parsers of
#              outside data and software drawing;
#   tsan     - ThreadSanitizer over the suites of threads and processes, the window suites
#              among them (the shader precompile workers) under Xvfb;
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

# Every file under src/ compiled on its own, first: a missing include fails the run within minutes.
echo "=== release: include check"
bash scripts/build.sh release voxmire_include_check

for preset in asan tsan native release; do
  echo "=== ${preset}: build"
  bash scripts/build.sh "$preset"
done

# Tests that open a window, under Xvfb with llvmpipe when there is no display. The server must not
# reset when its last client leaves: a test's window connecting during that reset would fail.
run_ctest_with_display() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "=== $1: tests (Xvfb)"
    LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
      ctest --test-dir "build/$1" --output-on-failure --no-tests=error -j "$jobs" "${@:2}"
  else
    run_ctest "$@"
  fi
}

run_ctest asan -LE gl
run_ctest tsan -LE gl
# The window suites of the thread group: the shader precompile workers, whose parent and
# worker processes are checked while they run real OpenGL (a handful of tests). A race ends the
# process that found it, so one found in a worker fails its test as well.
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" run_ctest_with_display tsan -L gl
run_ctest native -LE gl
run_ctest_with_display release
