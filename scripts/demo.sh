#!/usr/bin/env bash
# Set-up and the main job: install what is missing, build, render the shipped
# sample to out/sample.png with its report out/sample.png.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
mkdir -p out
status=0
build/lumaproof --render samples/sample.pdf out/sample.png 2000 || status=$?
cat out/sample.png.txt
echo "exit code $status; image: out/sample.png"
exit $status
