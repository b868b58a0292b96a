#!/usr/bin/env bash
# Cross-builds the Windows flavour (the core, the Win32 layer, zephrel-records, the WebView2 shell
# compile-checked, and their tests) with mingw-w64 into build-windows/, and runs the tests under
# Wine in a throwaway Wine prefix. Extra arguments go to ctest (for example -R Lock).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ZEPHREL_WINDOWS_BUILD_DIR:-build-windows}
# With ccache, paths relative to the sources and the build folder left out of the hash: a clone in
# another folder (CI's) then reuses what an earlier build compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# googletest: the GoogleTest sources in /usr/src/googletest, built here with the cross compiler.
packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake googletest)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  # Another apt-get or dpkg (an unattended upgrade, another build's installs) may hold the
  # package lock: wait for it to end instead of failing at once. apt-get itself waits for the
  # dpkg lock too, for what starts between the check and the call.
  waited=0
  while pgrep -x apt-get >/dev/null || pgrep -x apt >/dev/null || pgrep -x dpkg >/dev/null; do
    [ "$waited" -eq 0 ] && echo "test-windows.sh: waiting for another apt-get or dpkg to finish" >&2
    sleep 5
    waited=$((waited + 5))
  done
  lock_wait=(-o DPkg::Lock::Timeout="${ZEPHREL_APT_LOCK_WAIT:-900}")
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# ccache when installed: a second pass over unchanged sources takes a minute instead of many.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh"
nice cmake --build "$build_dir" -j "${ZEPHREL_JOBS:-2}"

# A Wine prefix of its own for this run, gone afterwards: nothing from an earlier run (or the
# user's own ~/.wine) can change what the tests see.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zephrel-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The 64-bit loader: the wine64 package puts it outside PATH.
if [ -x /usr/lib/wine/wine64 ]; then export ZEPHREL_WINE=/usr/lib/wine/wine64; fi
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
cleanup() {
  WINEPREFIX=$WINEPREFIX "$wineserver_bin" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
unset TZ DISPLAY
# The server first, kept up between the test programs (-p: persistent), else each program waits
# for a new one to start, and ctest can hang on the pipes a dying server leaves. (Once wineboot
# has started a server of its own, -p refuses to start a second.)
"$wineserver_bin" -p
"${ZEPHREL_WINE:-wine}" wineboot --init >/dev/null 2>&1
# One run to finish the prefix's first-start work before anything is timed out.
"${ZEPHREL_WINE:-wine}" cmd /c exit >/dev/null 2>&1 || true

ctest --test-dir "$build_dir" --output-on-failure -j 2 "$@"
