#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (a no-op when present)
# and configures a build folder.  Usage: ./setup.sh [release|debug|asan] [build-dir]
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld libclang-rt-14-dev
  liblcms2-dev libpng-dev zlib1g-dev libraw-dev libjpeg62-turbo-dev libtiff-dev
  libheif-dev libwebp-dev libgif-dev libfreetype-dev libfontconfig-dev libcairo2-dev
  libgtk-3-dev libcurl4-openssl-dev libcups2-dev libavcodec-dev libavformat-dev
  libswscale-dev libimage-exiftool-perl liblensfun-data-v1 icc-profiles-free
  fonts-dejavu-core fonts-liberation2 fonts-crosextra-carlito xvfb xauth xdotool
  xclip x11-utils openbox imagemagick libgtest-dev libgmock-dev libbenchmark-dev
  liblcms2-utils libvips-tools python3-numpy python3-opencv libopencv-core-dev libopencv-imgproc-dev
  libheif-examples webp libjpeg-turbo-progs libturbojpeg0-dev ffmpeg libraw-bin liblensfun-dev poppler-utils cups
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

kind="${1:-release}"
case "$kind" in
  release) dir="${2:-build/release}"; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug)   dir="${2:-build/debug}";   flags=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan)    dir="${2:-build/asan}";    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON) ;;
  *) echo "setup: unknown build kind '$kind' (release, debug or asan)" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" ${LUMORA_CMAKE_FLAGS:-}
echo "setup: configured $dir"
