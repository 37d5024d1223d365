#!/usr/bin/env bash
# The Windows render command (under Wine) against the Linux one: the same
# pixels and the same report, apart from the time and the line ends, for the
# shipped sample, generated pages for each painting feature, the generated
# benchmark page with object streams, Forms, images and shadings, and every
# file of ../shared/corpus/files (107 files in 75 s with Wine started;
# --no-corpus leaves them out). The Qt built for Windows has no AVX drawing
# paths, so the Linux program runs without them too. Prints one line per file
# and a summary; fails when any file differs.
# Expects build/lumaproof, build-win/lumaproof.exe and the Wine set-up of
# wine-env.sh (sourced here when WINEPREFIX is not set).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
[ -n "${WINEPREFIX:-}" ] || source scripts/windows/wine-env.sh
corpus=1
[ "${1:-}" = "--no-corpus" ] && corpus=0
PIXELS=${PIXELS:-1000}
WORK=$(mktemp -d /tmp/lp-compare.XXXXXX)
# Keeps wine-env.sh's own clean-up where this script sourced it.
trap 'rm -rf "$WORK"; if declare -F lp_wine_stop >/dev/null; then lp_wine_stop; fi' EXIT

inputs=("$ROOT/samples/sample.pdf")
python3 scripts/windows/make-feature-pages.py "$WORK/pages"
inputs+=("$WORK"/pages/*.pdf)
if /usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null && [ -f ../shared/bench/make_heavy.py ]; then
  /usr/bin/python3 - "$WORK/pages" <<'PY'
import sys
sys.path.insert(0, '../shared/bench')
import make_heavy
make_heavy.make_mixed(sys.argv[1] + '/mixed-ai-like.pdf', 3)
PY
  inputs+=("$WORK/pages/mixed-ai-like.pdf")
fi
if [ "$corpus" = 1 ] && [ -d ../shared/corpus/files ]; then
  inputs+=(../shared/corpus/files/*)
fi

same=0 differ=0
# The reports' time field and line ends differ by nature.
normal() { tr -d '\r' < "$1" | sed -E '1s/ [0-9]+ms / Tms /'; }
for f in "${inputs[@]}"; do
  name=$(basename "$f")
  # The two renders of a file side by side: most pages keep one core busy.
  QT_NO_CPU_FEATURE="avx avx2" build/lumaproof --render "$f" "$WORK/lin.png" "$PIXELS" >/dev/null 2>&1 &
  lin=$!
  wine build-win/lumaproof.exe --render "$f" "$WORK/win.png" "$PIXELS" >/dev/null 2>&1 &
  win=$!
  wait "$lin" || true
  wait "$win" || true
  why=
  if ! cmp -s <(normal "$WORK/lin.png.txt") <(normal "$WORK/win.png.txt"); then
    # diff answers 1 for a difference: in a pipe under pipefail and set -e
    # that ended the whole check here, before it named the file.
    report_diff=$(diff <(normal "$WORK/lin.png.txt") <(normal "$WORK/win.png.txt") || true)
    why="report: Linux '$(sed -n '/^</{s/^< //p;q}' <<<"$report_diff")', Windows '$(sed -n '/^>/{s/^> //p;q}' <<<"$report_diff")'"
  elif [ -f "$WORK/lin.png" ] || [ -f "$WORK/win.png" ]; then
    if ! cmp -s "$WORK/lin.png" "$WORK/win.png"; then
      pixels=$(compare -metric AE "$WORK/lin.png" "$WORK/win.png" null: 2>&1 || true)
      [ "$pixels" = "0" ] || why="pixels: $pixels differ"
    fi
  fi
  if [ -z "$why" ]; then
    same=$((same + 1)); echo "same    $name"
  else
    differ=$((differ + 1)); echo "DIFFERS $name ($why)"
  fi
  rm -f "$WORK"/lin.png* "$WORK"/win.png*
done
echo "$same passed, $differ failed"
[ "$differ" -eq 0 ]
