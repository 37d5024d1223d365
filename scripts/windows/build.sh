#!/usr/bin/env bash
# Builds the 64-bit Windows program build-win/lumaproof.exe and its test
# programs with Debian's mingw-w64, as root on Debian 12: installs what is
# missing, takes Qt from ../shared/windows (after checking its checksum) or
# else builds it from Debian's source package (scripts/windows/build-qt.sh,
# 35-50 minutes), cross-builds libjpeg-turbo from Debian's source package
# (scripts/windows/build-jpeg.sh) and GoogleTest from /usr/src/googletest.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DEPS=$ROOT/build-win/deps
QT_ARCHIVE=$ROOT/../shared/windows/qtbase-5.15.8-mingw64-static.tar.xz
QT_SHA256=863702e165ab58b0fcb7e1d6005ba87321f994e88a41aac88aee282812a5e5c2
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake

packages=(
  cmake make xz-utils ccache nasm dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  libgtest-dev
  wine wine64 xvfb xauth x11-utils imagemagick fonts-noto-cjk
  nsis zip unzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$DEPS"
if [ ! -f "$DEPS/qt5-static/lib/cmake/Qt5/Qt5Config.cmake" ]; then
  if [ -f "$QT_ARCHIVE" ]; then
    echo "$QT_SHA256  $QT_ARCHIVE" | sha256sum -c --quiet - || { echo "Qt archive checksum does not match" >&2; exit 1; }
    rm -rf "$DEPS/qt5-static"
    tar -C "$DEPS" -xJf "$QT_ARCHIVE"
  else
    PREFIX="$DEPS/qt5-static" bash "$ROOT/scripts/windows/build-qt.sh"
  fi
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# A copy built before it matched Qt's JPEG plug-in (the libjpeg 8 interface,
# an int "boolean") is built again.
jconfig=$DEPS/jpeg/include/jconfig.h
if [ ! -f "$DEPS/jpeg/lib/libjpeg.a" ] || ! grep -qs 'JPEG_LIB_VERSION *80' "$jconfig" || grep -qs boolean "$jconfig"; then
  PREFIX="$DEPS/jpeg" TOOLCHAIN="$TOOLCHAIN" bash "$ROOT/scripts/windows/build-jpeg.sh"
fi

if [ ! -f "$DEPS/gtest/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$DEPS/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$DEPS/gtest" "${launcher[@]}" >/dev/null
  cmake --build "$DEPS/gtest-build" -j"$(nproc)" >/dev/null
  cmake --install "$DEPS/gtest-build" >/dev/null
fi

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLP_WIN_DEPS="$DEPS" \
  -DCMAKE_BUILD_TYPE=Release -DLP_WITH_POPPLER=OFF "${launcher[@]}" >/dev/null
cmake --build build-win -j"$(nproc)"
