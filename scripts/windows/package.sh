#!/usr/bin/env bash
# Packs build-win/lumaproof.exe (built by scripts/windows/build.sh) into
# dist/lumaproof-VERSION-win64.zip with a short Chinese read-me, and builds
# the per-user installer dist/lumaproof-VERSION-win64-setup.exe with makensis.
set -euo pipefail
cd "$(dirname "$0")/../.."
VERSION=$(sed -nE 's/^project\(Lumaproof VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
[ -f build-win/lumaproof.exe ] || { echo "build-win/lumaproof.exe is missing: run scripts/windows/build.sh" >&2; exit 1; }
STAGE=build-win/package/lumaproof-$VERSION-win64
rm -rf build-win/package
mkdir -p "$STAGE" dist
cp build-win/lumaproof.exe "$STAGE/"
# Notepad reads UTF-8 with a byte-order mark and Windows line ends everywhere.
{ printf '\xEF\xBB\xBF'; sed "s/@VERSION@/$VERSION/g" dist/windows/readme-zh.txt | sed 's/$/\r/'; } > "$STAGE/说明.txt"
ZIP=$PWD/dist/lumaproof-$VERSION-win64.zip
rm -f "$ZIP"
(cd build-win/package && LC_ALL=C.UTF-8 zip -q -9 -r "$ZIP" "lumaproof-$VERSION-win64")
makensis -V2 -DVERSION="$VERSION" -DEXE="$PWD/$STAGE/lumaproof.exe" -DREADME="$PWD/$STAGE/说明.txt" \
  -DOUTFILE="$PWD/dist/lumaproof-$VERSION-win64-setup.exe" dist/windows/lumaproof.nsi
ls -l "$ZIP" "dist/lumaproof-$VERSION-win64-setup.exe"
