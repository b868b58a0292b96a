#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (CMAKE_CROSSCOMPILING_EMULATOR of the Windows build):
# the environment scripts/test-windows.sh prepared (WINEPREFIX, a running wineserver).
set -euo pipefail
# msvcrt reads TZ in its own notation and takes an IANA name for UTC; Wine's zone comes from
# the system when TZ is unset. DISPLAY unset: no window may appear, and none is waited for.
unset TZ DISPLAY
export WINEDEBUG=-all
exec "${ZEPHREL_WINE:-wine}" "$@"
