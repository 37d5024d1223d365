#!/usr/bin/env bash
# Cross-builds the static, release Qt 5.15 qtbase that the Windows program
# links, from Debian 12's own source package, for x86_64-w64-mingw32 with
# Debian's mingw-w64 posix compilers. About 35-50 minutes on two cores: the
# Windows build uses the prebuilt copy in ../shared/windows when it is there
# and runs this only without it. Built here, its libraries equal the prebuilt
# copy's byte for byte apart from the folders written into some objects
# (source file names in assertion texts, the install prefix); QtGui and
# every plug-in are identical, so both paint the same pixels. Only Debian's .orig tarball is
# used, the same file for every Debian revision of 5.15.8+dfsg.
#
# Usage: PREFIX=/some/folder/qt5-static build-qt.sh
#   WORKDIR  source and build trees (default: beside PREFIX, qt-src/)
#   JOBS     make -j (default: number of cores)
set -euo pipefail

PREFIX=${PREFIX:?set PREFIX to the folder Qt is installed into}
WORKDIR=${WORKDIR:-$(dirname "$PREFIX")/qt-src}
JOBS=${JOBS:-$(nproc)}
QTVER=5.15.8
TRIPLE=x86_64-w64-mingw32
SRCDIR=$WORKDIR/qtbase-everywhere-src-$QTVER
BLDDIR=$WORKDIR/qtbase-mingw-static

log() { echo "[$(date +%H:%M:%S)] $*"; }

source "$(dirname "${BASH_SOURCE[0]}")/deb-source.sh"

fetch_source() {
  mkdir -p "$WORKDIR/dl"
  if ! ls "$WORKDIR"/dl/qtbase-opensource-src_$QTVER*.orig.tar.xz >/dev/null 2>&1; then
    fetch_debian_source qtbase-opensource-src "$WORKDIR/dl"
  fi
  if [ ! -x "$SRCDIR/configure" ]; then
    log "unpacking the source"
    tar -C "$WORKDIR" -xJf "$(ls "$WORKDIR"/dl/qtbase-opensource-src_$QTVER*.orig.tar.xz | head -1)"
  fi
}

# Debian's +dfsg tarball drops src/3rdparty/wintab (the Wintab SDK headers),
# which the windows platform plug-in includes for tablets. Wine's LGPL copies
# of the same headers come from Debian's libwine-dev (downloaded, not
# installed), with the few macros of Wine's own headers they expect.
add_wintab_headers() {
  local dst="$SRCDIR/src/3rdparty/wintab"
  [ -f "$dst/wintab.h" ] && return
  log "adding wintab.h and pktdef.h from Debian's libwine-dev"
  mkdir -p "$WORKDIR/dl/libwine-dev" "$dst"
  (cd "$WORKDIR/dl" && { ls libwine-dev_*.deb >/dev/null 2>&1 || apt-get download libwine-dev; })
  dpkg-deb -x "$(ls "$WORKDIR"/dl/libwine-dev_*.deb | head -1)" "$WORKDIR/dl/libwine-dev"
  local inc="$WORKDIR/dl/libwine-dev/usr/include/wine/wine/windows"
  cp "$inc/wintab.h" "$dst/wine_wintab.h"
  cp "$inc/pktdef.h" "$dst/pktdef.h"
  cat > "$dst/wintab.h" <<'HDR'
/* Lets Wine's LGPL wintab.h build with mingw-w64. */
#ifndef LP_WINTAB_H
#define LP_WINTAB_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(n) n##W
# else
#  define WINELIB_NAME_AW(n) n##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
# define API WINAPI
#endif
#include "wine_wintab.h"
#endif
HDR
}

configure_qt() {
  rm -rf "$BLDDIR"
  mkdir -p "$BLDDIR"
  cd "$BLDDIR"
  log "configure"
  # No SQL, Vulkan, Direct2D, OpenGL, D-Bus, ICU or OpenSSL: the program uses
  # none of them. Every third-party library is Qt's own copy, linked in.
  "$SRCDIR/configure" -prefix "$PREFIX" -opensource -confirm-license \
    -release -static -static-runtime \
    -xplatform win32-g++ -device-option CROSS_COMPILE=$TRIPLE- -platform linux-g++ \
    -nomake examples -nomake tests -no-compile-examples \
    -no-opengl -no-dbus -no-icu -no-openssl -no-feature-sql -no-feature-vulkan -no-direct2d -no-zstd \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-pcre -qt-harfbuzz -silent
}

T0=$(date +%s)
# Read whole before matching: grep -q would stop reading at the match, and
# with pipefail the compiler's SIGPIPE on its last lines failed the check.
gxx_version=$($TRIPLE-g++-posix -v 2>&1 || true)
grep -q 'Thread model: posix' <<<"$gxx_version" || { echo "mingw g++ (posix) is missing" >&2; exit 1; }
fetch_source
add_wintab_headers
configure_qt
log "make -j$JOBS"
make -j"$JOBS"
make install
log "Qt installed in $PREFIX after $(( $(date +%s) - T0 )) s"
