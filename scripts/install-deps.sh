#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  # build tools
  cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev lld python3
  # libraries
  libxerces-c-dev libtinyxml2-dev libcairo2-dev libpixman-1-dev libpng-dev zlib1g-dev
  angelscript-dev libxbyak-dev libantlr3c-dev antlr3 librsvg2-dev libgdk-pixbuf-2.0-dev libxcursor-dev libxrandr-dev libxfixes-dev librsvg2-bin
  fontconfig fonts-dejavu-core libgl-dev libglu1-mesa-dev libglew-dev libeigen3-dev
  libboost-dev libutfcpp-dev libssl-dev openssl libx11-dev libsndfile1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils sox xvfb xauth imagemagick x11-utils
  xdotool xclip locales
  # a window manager, for the tests of the editor's windows under one (they skip without it)
  openbox
  # file(1) names the format of the pictures skin scripts save
  file
  # hosted VST3 plug-ins the hosting tests load (they skip without them)
  zam-plugins
  # hosted VST2 plug-ins the hosting tests load (they skip without them)
  dpf-plugins-vst lsp-plugins-vst dragonfly-reverb-vst
)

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
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: no de_DE.UTF-8 locale; the locale tests will skip"
fi
