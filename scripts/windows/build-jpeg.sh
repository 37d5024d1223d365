#!/usr/bin/env bash
# Cross-builds libjpeg-turbo for the Windows program from Debian 12's own
# source package: the same version the Linux build links (libjpeg62-turbo),
# so both decode JPEG alike, with its headers made for this target. Static,
# SIMD on (nasm), installed into PREFIX (include/, lib/libjpeg.a).
set -euo pipefail
PREFIX=${PREFIX:?set PREFIX to the folder libjpeg is installed into}
TOOLCHAIN=${TOOLCHAIN:?set TOOLCHAIN to the mingw-w64 toolchain file}
WORKDIR=${WORKDIR:-$(dirname "$PREFIX")/jpeg-src}
source "$(dirname "$0")/deb-source.sh"
if ! ls "$WORKDIR"/libjpeg-turbo_*.orig.tar.gz >/dev/null 2>&1; then
  fetch_debian_source libjpeg-turbo "$WORKDIR"
fi
src=$(ls -d "$WORKDIR"/libjpeg-turbo-*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ]; then
  tar -C "$WORKDIR" -xzf "$(ls "$WORKDIR"/libjpeg-turbo_*.orig.tar.gz | head -1)"
  src=$(ls -d "$WORKDIR"/libjpeg-turbo-*/ | head -1)
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$src" -B "$WORKDIR/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF "${launcher[@]}" >/dev/null
cmake --build "$WORKDIR/build" -j"$(nproc)" --target jpeg-static >/dev/null
mkdir -p "$PREFIX/include" "$PREFIX/lib"
cp "$src"/jpeglib.h "$src"/jmorecfg.h "$src"/jerror.h "$WORKDIR/build/jconfig.h" "$PREFIX/include/"
cp "$WORKDIR/build/libjpeg.a" "$PREFIX/lib/"
