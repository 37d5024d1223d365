#!/usr/bin/env bash
# Cross-builds libjpeg-turbo for the Windows program from Debian 12's own
# source package: the same code the Linux build links (libjpeg62-turbo), so
# both decode JPEG alike, with its headers made for this target. Static, SIMD
# on (nasm), installed into PREFIX (include/, lib/libjpeg.a).
# With the libjpeg 8 interface and an int "boolean": the static Qt's JPEG
# plug-in was compiled against those, and this library replaces Qt's bundled copy in the link (one
# libjpeg per program; two copies of different interfaces mix their members,
# and the plug-in's calls then fail as "Wrong JPEG library version" or worse).
# The decoder is the same for both interfaces.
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
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=ON \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" "${launcher[@]}" >/dev/null
# Qt's copy, and so its plug-in, has the portable "boolean" (an int); the
# Windows jconfig.h makes it an unsigned char, which shrinks every struct the
# plug-in hands over ("JPEG parameter struct mismatch"). Let jmorecfg.h define it.
sed -i '/Define "boolean" as unsigned char/,/#define HAVE_BOOLEAN/d' "$WORKDIR/build/jconfig.h"
! grep -q 'boolean' "$WORKDIR/build/jconfig.h" || { echo "jconfig.h still defines boolean" >&2; exit 1; }
cmake --build "$WORKDIR/build" -j"$(nproc)" --target jpeg-static >/dev/null
mkdir -p "$PREFIX/include" "$PREFIX/lib"
cp "$src"/jpeglib.h "$src"/jmorecfg.h "$src"/jerror.h "$WORKDIR/build/jconfig.h" "$PREFIX/include/"
cp "$WORKDIR/build/libjpeg.a" "$PREFIX/lib/"
