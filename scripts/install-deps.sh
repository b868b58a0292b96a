#!/usr/bin/env bash
# Installs the Debian packages Zephrel needs. Safe to run again: apt-get skips what is installed.
#
#   scripts/install-deps.sh run     to build and run the program (scripts/run.sh)
#   scripts/install-deps.sh test    the above, and what the tests need (scripts/test.sh)
#   scripts/install-deps.sh bench   the above, and what the benchmarks need
#   scripts/install-deps.sh         everything (bench)
set -euo pipefail

# Building and running: compiler, CMake, GTK and WebKitGTK, node for the page, rsvg-convert for
# the icons; Xlib to hear that the display went away.
run_packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  nodejs librsvg2-bin
)
# The tests: GoogleTest, the test display and X tools, headless Chromium for the page tests, the
# desktop-file and AppStream validators, openpyxl to read the spreadsheet exports back, the Debian
# packaging tools and lintian, man for the manual pages, locales for a window under a Japanese
# locale, ccache to reuse what an earlier build compiled.
test_packages=(
  libgtest-dev libgmock-dev locales ccache
  xvfb xauth xdotool x11-utils
  npm chromium
  python3 python3-openpyxl
  desktop-file-utils appstream
  dpkg-dev fakeroot file man-db lintian
)
bench_packages=(libbenchmark-dev)

set_name=${1:-bench}
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [run|test|bench]" >&2
    exit 2
    ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node and npm may come from elsewhere than Debian on some machines; accept them.
filtered=()
for p in "${missing[@]}"; do
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 || filtered+=("$p") ;;
    npm) command -v npm >/dev/null 2>&1 || filtered+=("$p") ;;
    *) filtered+=("$p") ;;
  esac
done

if [ "${#filtered[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${filtered[@]}"
fi

# The end-to-end tests start the window under ja_JP.UTF-8, which GTK treats apart (its input method),
# and under en_US.UTF-8 beside it; a fresh machine may have neither.
if [ "$set_name" != run ]; then
  missing=()
  for name in ja_JP en_US; do
    locale -a 2>/dev/null | grep -qix "$name.utf-\?8" || missing+=("$name")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    for name in "${missing[@]}"; do
      "${sudo_cmd[@]}" sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
      grep -qx "$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo_cmd[@]}" locale-gen
  fi
fi
