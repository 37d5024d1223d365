#!/usr/bin/env bash
# Builds the Windows program and tests it under Wine: the whole GoogleTest
# suite through ctest (Wine is the emulator), the equivalence of the Windows
# and Linux render commands (compare-renders.sh), then the zip and the
# installer, tried silently (package.sh, try-installer.sh). The Linux program
# is built first when build/lumaproof is missing. --no-corpus leaves the files
# of ../shared/corpus/files out of the equivalence check.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/build.sh
[ -x build/lumaproof ] || bash scripts/build.sh
source scripts/windows/wine-env.sh
(cd build-win && ctest --output-on-failure -j"$(nproc)" --timeout 900)
bash scripts/windows/compare-renders.sh "$@"
bash scripts/windows/package.sh
bash scripts/windows/try-installer.sh
