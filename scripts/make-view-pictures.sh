#!/usr/bin/env bash
# Draws the README's pictures of the views (docs/views/*.svg) with `cps show` from the bundled
# samples (data/Data) and one generated sample, so that they can be made again after a change:
#
#   scripts/make-view-pictures.sh [PATH/TO/cps]      (default build/bin/cps)
#
# fibonacci.txt is made here: 22 letters whose counts are the Fibonacci numbers 1, 1, 2, .. 17711,
# the input whose first Huffman tree is deeper (21 levels) than the 16 bits the coder allows.
set -euo pipefail
cd "$(dirname "$0")/.."
cps=${1:-build/bin/cps}
out=docs/views
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN { a = 1; b = 1; for (i = 0; i < 22; i++) { c = substr("abcdefghijklmnopqrstuv", i + 1, 1);
             for (k = 0; k < a; k++) printf "%s", c; t = a + b; a = b; b = t } }' > "$work/fibonacci.txt"

"$cps" show huffman -f data/Data/Tree.pas -o "$out/huffman.svg"
"$cps" show huffman -f "$work/fibonacci.txt" -o "$out/huffman-limit.svg"
"$cps" show lz77 -f data/Data/Sample.txt --from 1536 --bytes 1024 -o "$out/lz77.svg"
"$cps" show compress -f data/Data/Sample.txt --block-size 1024 -o "$out/compress.svg"
