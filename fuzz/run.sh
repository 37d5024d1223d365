#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, makes the seed corpora once,
# and runs each target in turn for the given time:
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]    (default 60 s; every target)
#
# Targets: object document stream calculator image content.
# Everything a run makes stays outside the repository, in $LP_FUZZ_WORK
# (default /tmp/lumaproof-fuzz): seeds/<target> (made from small generated
# inputs and the real files in $LP_FUZZ_FILES, default ../shared/corpus/files;
# delete the folder to make them again), corpus/<target> (inputs the runs
# found new coverage with), crashes/<target>/ (failing inputs), logs/ and
# runs.log, one line per run with the seconds it actually ran.
# A run stops at its first failure; LP_FUZZ_KEEP_GOING=1 records failures
# and goes on (libFuzzer's fork mode). Run it under `nice` on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(object document stream calculator image content)
work=${LP_FUZZ_WORK:-/tmp/lumaproof-fuzz}
files=${LP_FUZZ_FILES:-../shared/corpus/files}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLP_FUZZ=ON -DLP_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}"

if [ ! -d "$work/seeds" ]; then
  inputs=()
  if [ -d "$files" ]; then inputs=("$files"); fi
  ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/fuzz_seeds "$work/seeds" "${inputs[@]}"
fi

keep=()
if [ "${LP_FUZZ_KEEP_GOING:-0}" = 1 ]; then
  keep=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$work/logs"
for t in "${targets[@]}"; do
  case $t in
    object) max_len=16384 ;;
    calculator) max_len=8192 ;;
    *) max_len=65536 ;;
  esac
  mkdir -p "$work/corpus/$t" "$work/crashes/$t" "$work/seeds/$t"
  start=$(date +%s)
  status=0
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    -rss_limit_mb=2560 -dict=fuzz/pdf.dict -artifact_prefix="$work/crashes/$t/" -print_final_stats=1 \
    "${keep[@]}" "$work/corpus/$t" "$work/seeds/$t" "fuzz/regress/$t" >>"$work/logs/$t.log" 2>&1 || status=$?
  ran=$(($(date +%s) - start))
  echo "$(date '+%F %T') $t ${ran}s exit=$status" | tee -a "$work/runs.log"
done
