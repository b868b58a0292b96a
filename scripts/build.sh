#!/usr/bin/env bash
# Configures and builds Zephrel into ./build (or $ZEPHREL_BUILD_DIR).
#
#   scripts/build.sh                    everything, tests included
#   scripts/build.sh --program-only     only the program and its page (what scripts/run.sh needs)
#
# Uses ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ZEPHREL_BUILD_DIR:-build}
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if command -v ccache >/dev/null 2>&1; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths in the compile commands relative to the sources, and the build folder left out: a
  # second build folder beside this one (the relocation test's) then reuses what was compiled here.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
targets=()
if [ "${1:-}" = --program-only ]; then
  # Without the tests, so that configuring needs none of the test packages.
  options+=(-DBUILD_TESTING=OFF)
  targets=(--target zephrel)
else
  options+=(-DBUILD_TESTING=ON)
fi
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
