#!/usr/bin/env bash
# Builds the unit tests and the fuzz replays with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-sanitize (or $ZEPHREL_SANITIZE_BUILD_DIR) and runs them: any memory error, leak or
# undefined behaviour fails the test that met it. Extra arguments go to ctest. Needs the packages
# of scripts/install-deps.sh test.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ZEPHREL_SANITIZE_BUILD_DIR:-build-sanitize}
# With ccache, paths relative to the sources and the build folder left out of the hash: a clone in
# another folder (CI's) then reuses what an earlier build compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
options=(-DCMAKE_BUILD_TYPE=Debug -DZEPHREL_SANITIZE=ON -DBUILD_TESTING=ON)
if command -v ccache >/dev/null 2>&1; then options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
# Only the unit tests and fuzz replays (and the tool one of them runs): the window shell is not
# built, and no test here needs a display.
cmake --build "$build_dir" -j "$(nproc)" --target zephrel_unit_tests
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -L 'unit|fuzz' "$@"
