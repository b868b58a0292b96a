#!/usr/bin/env bash
# Sets up the machine, builds Zephrel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${ZEPHREL_BUILD_DIR:-build}/src/app/zephrel"
