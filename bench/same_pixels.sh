#!/usr/bin/env bash
# Renders every file with two builds of the program and counts the pixels
# that differ (ImageMagick's compare -metric AE), one line per file and size:
#
#   bash bench/same_pixels.sh OLD_PROGRAM NEW_PROGRAM [PIXELS...] [-- FILES...]
#
# Default sizes 1000 and 2000; default files ../shared/corpus/files/* and the
# heavy workload in $LP_HEAVY_DIR (default ../heavy) when it is there.
# Both programs run in fast mode; reports must agree apart from the time.
set -uo pipefail
old=$1 new=$2
shift 2
sizes=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sizes+=("$1"); shift; done
[ $# -gt 0 ] && shift
files=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 2000)
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ${#files[@]} -eq 0 ]; then
  files=("$here"/../shared/corpus/files/*)
  heavy=${LP_HEAVY_DIR:-$here/../heavy}
  [ -d "$heavy" ] && files+=("$heavy"/*.pdf)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same=0 differ=0
for f in "${files[@]}"; do
  for px in "${sizes[@]}"; do
    "$old" --render "$f" "$work/old.png" "$px" >/dev/null 2>&1; a=$?
    "$new" --render "$f" "$work/new.png" "$px" >/dev/null 2>&1; b=$?
    if [ $a -ne 0 ] || [ $b -ne 0 ]; then
      if [ $a -eq $b ]; then verdict="both-failed"; else verdict="exit-$a-vs-$b"; fi
    else
      ae=$(compare -metric AE "$work/old.png" "$work/new.png" null: 2>&1)
      r1=$(sed -E 's/^ok [0-9]+ms/ok/' "$work/old.png.txt")
      r2=$(sed -E 's/^ok [0-9]+ms/ok/' "$work/new.png.txt")
      [ "$r1" = "$r2" ] && rep=same-report || rep=report-differs
      verdict="AE=$ae $rep"
    fi
    case $verdict in "AE=0 same-report"|both-failed) same=$((same + 1)) ;; *) differ=$((differ + 1)) ;; esac
    echo "$(basename "$f") $px $verdict"
  done
done
echo "same: $same differ: $differ"
