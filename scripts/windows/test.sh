#!/usr/bin/env bash
# Builds the Windows program and tests it under Wine: the whole GoogleTest
# suite through ctest (Wine is the emulator; each test program runs whole),
# the equivalence of the Windows and Linux render commands
# (compare-renders.sh), then the zip and the installer, tried silently
# (package.sh, try-installer.sh). The Linux program is built first when
# build/lumaproof is missing. --no-corpus leaves the files of
# ../shared/corpus/files out of the equivalence check. Each step says how long
# it took.
set -euo pipefail
cd "$(dirname "$0")/../.."
step_start=$(date +%s)
step_done() {
  local now
  now=$(date +%s)
  echo "scripts/windows/test.sh: $1 took $((now - step_start)) s"
  step_start=$now
}
bash scripts/windows/build.sh
[ -x build/lumaproof ] || bash scripts/build.sh
step_done "the build"
source scripts/windows/wine-env.sh
step_done "starting Wine"
(cd build-win && ctest --output-on-failure -j"$(nproc)" --timeout 400)
step_done "the test programs"
bash scripts/windows/compare-renders.sh "$@"
step_done "the render comparison"
bash scripts/windows/package.sh
bash scripts/windows/try-installer.sh
step_done "the package and installer"
