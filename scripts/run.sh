#!/usr/bin/env bash
# Sets up the machine, builds Zephrel (only the program and its page) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh --program-only
exec "${ZEPHREL_BUILD_DIR:-build}/src/app/zephrel" "$@"
