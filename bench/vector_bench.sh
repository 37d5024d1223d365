#!/usr/bin/env bash
# Vector-heavy render speed: our fast mode against mutool draw on the dense
# vector workload, both writing a PNG at the same long edge. Run by hand on a
# quiet machine.
#
# Usage: bench/vector_bench.sh [EXE] [PIXELS] [RUNS]
#   EXE     the program (default build/lumaproof)
#   PIXELS  long edge in pixels (default 2000)
#   RUNS    runs of each renderer; the median counts (default 3)
# The workload is /tmp/heavy/vector-dense.pdf; it is generated when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

EXE=${1:-build/lumaproof}
PIXELS=${2:-2000}
RUNS=${3:-3}
PDF=/tmp/heavy/vector-dense.pdf
OUT=$(mktemp -d)
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$OUT"' EXIT

if [ ! -f "$PDF" ]; then
    /usr/bin/python3 /work/shared/bench/make_heavy.py /tmp/heavy --only vector-dense
fi

# mutool takes the long edge as -w or -h.
read -r W H < <(pdfinfo "$PDF" | awk '/^Page size:/ { print $3, $5 }')
EDGE=$(awk -v w="$W" -v h="$H" 'BEGIN { print (w > h) ? "-w" : "-h" }')

# Prints "wall_seconds user_seconds" of one command.
timed() {
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f "%U" -o "$OUT/user" "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') $(cat "$OUT/user")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run() {
    local name=$1
    shift
    : >"$OUT/$name.wall"
    : >"$OUT/$name.user"
    for _ in $(seq "$RUNS"); do
        read -r wall user < <(timed "$@")
        echo "$wall" >>"$OUT/$name.wall"
        echo "$user" >>"$OUT/$name.user"
        echo "  $name: ${wall}s wall, ${user}s user"
    done
}

echo "vector-dense.pdf (${W} x ${H} pt) at $PIXELS px, $RUNS runs each"
run fast "$EXE" --render "$PDF" "$OUT/fast.png" "$PIXELS"
run mutool mutool draw -q -o "$OUT/mutool.png" "$EDGE" "$PIXELS" "$PDF"
head -n 3 "$OUT/fast.png.txt" | sed 's/^/  report: /'

FW=$(median <"$OUT/fast.wall")
MW=$(median <"$OUT/mutool.wall")
FU=$(median <"$OUT/fast.user")
MU=$(median <"$OUT/mutool.user")
echo "median wall: fast ${FW}s, mutool ${MW}s, ratio fast/mutool $(awk -v a="$FW" -v b="$MW" 'BEGIN { printf "%.2f", a / b }')"
echo "median user: fast ${FU}s, mutool ${MU}s, ratio fast/mutool $(awk -v a="$FU" -v b="$MU" 'BEGIN { printf "%.2f", a / b }')"
