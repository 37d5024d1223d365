#!/usr/bin/env bash
# Install what is missing, build, run every test; then build everything again
# with AddressSanitizer and UndefinedBehaviorSanitizer and run every test
# there too, the fuzz targets over their regression inputs included. Where the
# prebuilt Windows Qt is at hand (../shared/windows), the Windows program is
# built and tested under Wine last (scripts/windows/test.sh), within a time
# limit that names itself when it is reached.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)")
cmake -S . -B build-asan -DLP_SANITIZE=ON -DLP_DOC_ONLY=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/../scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
if [ -f ../shared/windows/qtbase-5.15.8-mingw64-static.tar.xz ]; then
  unset QT_QPA_PLATFORM
  if ! timeout --kill-after=30 900 bash scripts/windows/test.sh; then
    echo "scripts/test.sh: the Windows build and its tests under Wine failed or took over 15 minutes" >&2
    exit 1
  fi
fi
