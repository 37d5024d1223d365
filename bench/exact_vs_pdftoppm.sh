#!/usr/bin/env bash
# Times the exact mode against pdftoppm on the same files in one run.
#
#   bench/exact_vs_pdftoppm.sh IN... [PIXELS]      (PIXELS defaults to 2000)
#
# For each IN, first page only: `lumaproof --render IN out.png PIXELS exact`,
# then `pdftoppm -scale-to PIXELS -png`; both wall times include process start.
# Prints one line per file (exact wall time, the render time from the report,
# pdftoppm's wall time, their ratio, the outcome) and the geometric mean of the
# ratios over the files both rendered. Run by hand on a quiet machine; LUMAPROOF=path picks another program.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=${LUMAPROOF:-$root/build/lumaproof}
pixels=2000
files=("$@")
if [ ${#files[@]} -gt 0 ] && [[ ${files[-1]} =~ ^[0-9]+$ ]]; then
  pixels=${files[-1]}
  unset 'files[-1]'
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "usage: $0 IN... [PIXELS]" >&2
  exit 2
fi
if [ ! -x "$exe" ]; then
  echo "no program at $exe: build it first (scripts/build.sh)" >&2
  exit 2
fi
command -v pdftoppm >/dev/null || { echo "pdftoppm is missing (poppler-utils)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
now_ms() { date +%s%3N; }

printf '%-32s %10s %10s %12s %7s  %s\n' file exact_ms render_ms pdftoppm_ms ratio outcome
ratios=()
for f in "${files[@]}"; do
  rm -f "$out"/exact.png "$out"/exact.png.txt "$out"/ppm.png
  start=$(now_ms)
  "$exe" --render "$f" "$out/exact.png" "$pixels" exact || true
  exact_ms=$(($(now_ms) - start))

  start=$(now_ms)
  pdftoppm -q -f 1 -l 1 -singlefile -scale-to "$pixels" -png "$f" "$out/ppm" || true
  ppm_ms=$(($(now_ms) - start))

  report=$(head -n 2 "$out/exact.png.txt" 2>/dev/null | tr -d '\r' || true)
  render_ms=$(sed -n '1s/^[a-zA-Z]* \([0-9]*\)ms.*/\1/p' <<<"$report")
  if [[ $report == ok* ]]; then
    outcome="ok $(sed -n '1s/.* img=\([0-9x]*\).*/\1/p' <<<"$report")"
  else
    outcome="FAIL $(sed -n '2s/^err=//p' <<<"$report")"
  fi
  [ -f "$out/ppm.png" ] || outcome="$outcome; pdftoppm failed"
  ratio=$(awk -v a="$exact_ms" -v b="$ppm_ms" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
  # Only files both rendered count towards the mean: a quick refusal says nothing about speed.
  [[ $outcome == ok* && -f "$out/ppm.png" ]] && ratios+=("$ratio")
  printf '%-32s %10s %10s %12s %7s  %s\n' "$(basename "$f")" "$exact_ms" "${render_ms:--}" "$ppm_ms" "$ratio" "$outcome"
done
printf '%s\n' "${ratios[@]+"${ratios[@]}"}" |
  awk '$1 > 0 { s += log($1); n++ } END { if (n) printf "geometric mean of exact/pdftoppm over %d files: %.2f\n", n, exp(s / n) }'
