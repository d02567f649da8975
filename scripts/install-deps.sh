#!/usr/bin/env bash
# Installs the Debian packages a job needs; does nothing when all are present.
#
#   scripts/install-deps.sh [--tests] [--benchmarks]
#
# Without options: what building the product (the bundle and the command-line tools) and running the
# example need. --tests adds what the test suites need (scripts/test.sh), --benchmarks what the
# benchmark programs need (scripts/bench.sh).
set -euo pipefail

tests=0
benchmarks=0
for option in "$@"; do
  case "$option" in
    --tests) tests=1 ;;
    --benchmarks) benchmarks=1 ;;
    *) echo "usage: $0 [--tests] [--benchmarks]" >&2; exit 2 ;;
  esac
done

packages=(
  # build tools
  cmake ninja-build g++ pkg-config ccache lld
  # libraries
  libxerces-c-dev libtinyxml2-dev libcairo2-dev libpixman-1-dev libpng-dev zlib1g-dev
  angelscript-dev libxbyak-dev libantlr3c-dev antlr3 librsvg2-dev libgdk-pixbuf-2.0-dev libxcursor-dev libxrandr-dev libxfixes-dev
  fontconfig fonts-dejavu-core libgl-dev libglu1-mesa-dev libglew-dev libeigen3-dev
  libboost-dev libutfcpp-dev libssl-dev libx11-dev libx11-xcb-dev libxcb-shm0-dev libxext-dev libsndfile1-dev
  # the example's input and its levels (scripts/run-example.sh)
  sox
)
if [ $tests -eq 1 ]; then
  packages+=(
    # the layer check; the fuzz build (cmake --preset fuzz)
    python3 clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libxml2-utils openssl librsvg2-bin xvfb xauth imagemagick x11-utils
    xdotool xclip locales
    # file(1) names the format of the pictures skin scripts save
    file
    # the desktop's file dialog program, which the hosting tests drive as a user does, and a window
    # manager for the tests of where windows come back (they skip without them)
    zenity openbox
    # hosted VST3 plug-ins the hosting tests load (they skip without them)
    zam-plugins
    # hosted VST2 plug-ins the hosting tests load (they skip without them)
    dpf-plugins-vst lsp-plugins-vst dragonfly-reverb-vst
  )
fi
if [ $benchmarks -eq 1 ]; then
  packages+=(
    libbenchmark-dev
    # the hosting benchmarks' plug-ins and the editor benchmark's display (each skips without them)
    zam-plugins dpf-plugins-vst xvfb xauth
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale lets the tests prove that numbers are written in the classic "C" form
# whatever the process locale is.
if [ $tests -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: no de_DE.UTF-8 locale; the locale tests will skip"
fi
