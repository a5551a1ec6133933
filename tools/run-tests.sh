#!/usr/bin/env bash
# Sets up, checks the folders' floors (tools/include-layers.py), builds and runs every test: the
# regular build (unit, gui and gl labels), then the unit tests and the window tests of
# desktop/sanitizertests under ThreadSanitizer and under AddressSanitizer + UBSan; last it
# compiles the libFuzzer targets with clang.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash tools/setup.sh
# The folders' floors, drawn from the includes: an include back up the floors or a folder cycle
# fails the run before anything is built.
python3 tools/include-layers.py
jobs="$(nproc)"

# The regular tier builds in out/ci, apart from the developers' out/release: the same code as
# RelWithDebInfo without its debug information (a fifth less compile time), and without the fuzz
# corpus replays, which the AddressSanitizer tier below runs under the sanitizers. In every tier the
# test executables' own code compiles with -O0 (half their compile time); the code they test keeps
# the tier's optimisation. The benchmarks are only compiled here, with -O0 for their own code too.
rel_flags="-O2 -DNDEBUG"
cmake -S . -B out/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX_BUILD_BENCH=ON -DTX_BUILD_FUZZ=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$rel_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$rel_flags" \
      -DTX_TEST_COMPILE_OPTIONS=-O0 -DTX_BENCH_COMPILE_OPTIONS=-O0
cmake --build out/ci -j "$jobs"

# Each tier's tests run while the next tier builds: many tests wait (on timers, windows and child
# processes) more than they compute, and the build takes the cores they leave. A tier's output is
# shown when its tests end, and a failure stops the run there.
logs="$(mktemp -d)"
pending=""
trap 'if [ -n "$pending" ]; then kill "${pending%% *}" 2>/dev/null || true; fi; rm -rf "$logs"' EXIT
start_tests() {   # start_tests <tier> <function>: runs the function in the background
  ( "$2" ) > "$logs/$1.log" 2>&1 &
  pending="$! $1"
}
finish_tests() {  # waits for the tests started last, shows their output, stops on a failure
  [ -n "$pending" ] || return 0
  local pid="${pending%% *}" tier="${pending#* }" rc=0
  wait "$pid" || rc=$?
  cat "$logs/$tier.log"
  pending=""
  if [ "$rc" -ne 0 ]; then
    echo "run-tests: the $tier tests failed" >&2
    exit 1
  fi
}

regular_tests() {
  ctest --test-dir out/ci --output-on-failure -j "$jobs" -L 'unit|gui'
  if ctest --test-dir out/ci -N -L gl | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir out/ci --output-on-failure -L gl
  fi
}

tsan_tests() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1" \
    ctest --test-dir out/tsan --output-on-failure -j "$jobs" -L unit
  # The program itself on the demo script (every example world, the tiled one included), on a
  # copy of the examples and with a throwaway user folder: any report fails the run.
  demo_dir="$(mktemp -d)"
  trap 'rm -rf "$demo_dir"' EXIT
  cp -r out/tsan/bin/Examples "$demo_dir/Examples"
  mkdir "$demo_dir/userdata"
  if ! TSAN_OPTIONS="halt_on_error=1 exitcode=66" XDG_DATA_HOME="$demo_dir/userdata" \
       out/tsan/bin/Tellurix64 "$demo_dir/Examples/demo.trs"; then
    echo "run-tests: the demo script failed under ThreadSanitizer" >&2
    exit 1
  fi
  # The window tests that run under the sanitizers. Qt's libraries are not instrumented; the
  # suppressions leave out reports inside them.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tools/tsan-qt.supp" \
    ctest --test-dir out/tsan --output-on-failure -L gui
}

asan_tests() {
  ASAN_OPTIONS="detect_leaks=1 allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir out/asan --output-on-failure -j "$jobs" -L unit
  # The same window tests, where a report reaching a closed dialog would be a use after return;
  # the leak suppressions cover the font cache Qt keeps for the whole run.
  ASAN_OPTIONS="detect_leaks=1 detect_stack_use_after_return=1" UBSAN_OPTIONS="print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$here/tools/lsan-qt.supp" ctest --test-dir out/asan --output-on-failure -L gui
}

start_tests regular regular_tests
if [ "${TX_SKIP_SANITIZERS:-0}" != "1" ]; then
  # -Og with line tables only: the optimisations of -O1 that keep the code close to its source,
  # and the reports name the lines. The libraries take a fifth less compile time than at -O1
  # under ThreadSanitizer and about 40 % less under AddressSanitizer + UBSan (with GCC the two
  # together make -O1 twice as slow as either alone).
  # Each test executable runs as one test: a sanitized process start costs more than most tests.
  # The window tests' target alone brings in the desktop library.
  san_flags="-Og -g1 -DNDEBUG"
  cmake -S . -B out/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX_SANITIZE=thread \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" \
        -DTX_BUILD_GUI=OFF -DTX_BUILD_BENCH=OFF -DTX_BUILD_FUZZ=OFF -DTX_SANITIZER_WINDOW_TESTS=ON \
        -DTX_TESTS_PER_EXECUTABLE=ON -DTX_TEST_COMPILE_OPTIONS=-O0
  cmake --build out/tsan -j "$jobs" --target all txdesktop_sanitizer_tests
  finish_tests
  start_tests ThreadSanitizer tsan_tests

  cmake -S . -B out/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX_SANITIZE=address \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" \
        -DTX_BUILD_GUI=OFF -DTX_BUILD_BENCH=OFF -DTX_SANITIZER_WINDOW_TESTS=ON \
        -DTX_TESTS_PER_EXECUTABLE=ON -DTX_TEST_COMPILE_OPTIONS=-O0
  cmake --build out/asan -j "$jobs" --target all txdesktop_sanitizer_tests
  finish_tests
  start_tests AddressSanitizer asan_tests
fi
# The README's fuzz build with the set-up's clang: every libFuzzer target compiles and links
# (they are not run here; their corpus replays run in the AddressSanitizer tier). As it only
# compiles them, it does so with -O0 and without debug information: under half the compile time
# of the README's RelWithDebInfo, with the same instrumentation and defines.
if [ "${TX_SKIP_FUZZ_BUILD:-0}" != "1" ]; then
  fuzz_start="$(date +%s)"
  fuzz_flags="-O0 -DNDEBUG"
  CC=clang CXX=clang++ cmake -S . -B out/fuzz -G Ninja -DTX_FUZZ=ON -DTX_SANITIZE=address -DTX_BUILD_GUI=OFF \
        -DTX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags"
  cmake --build out/fuzz -j "$jobs" --target fuzz_targets
  echo "run-tests: the fuzz targets compiled with clang in $(( $(date +%s) - fuzz_start )) s"
fi
finish_tests
