#!/usr/bin/env bash
# Sets up the machine, builds Zephrel and runs every test: unit, fuzz replays, the ledger page in
# headless Chromium, and the end-to-end suite with the real web view under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
if [ -f tests/page/package-lock.json ]; then
  (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi
scripts/build.sh
build_dir=${ZEPHREL_BUILD_DIR:-build}

# No session bus in test runs: keeps GLib from starting dbus and accessibility daemons.
export DBUS_SESSION_BUS_ADDRESS=disabled: GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# -noreset: by default Xvfb resets whenever its last client leaves, and a program that connects
# during the reset (the next test's) finds no display.
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
  ctest --test-dir "$build_dir" --output-on-failure -j 2 "$@"
