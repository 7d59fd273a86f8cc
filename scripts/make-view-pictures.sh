#!/usr/bin/env bash
# Draws the README's pictures of the views (docs/views/*.svg) with `cps show` from the bundled
# samples (data/Data) and one generated sample, so that they can be made again after a change:
#
#   scripts/make-view-pictures.sh [PATH/TO/cps]      (default build/bin/cps)
#
# Two inputs are made here: fibonacci.txt, 22 letters whose counts are the Fibonacci numbers 1,
# 1, 2, .. 17711, whose first Huffman tree is deeper (21 levels) than the 16 bits the coder
# allows; and mixed.bin, four parts of 64 KiB or more that each end in another form in the
# block coder: copies of Sample.txt (LZ77), bytes below 128 from a Park-Miller generator
# (Huffman), all 256 byte values from it (stored), and 192 KiB of zero bytes (LZ77+Huffman).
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
random() { # COUNT MODULUS SEED: COUNT bytes x mod MODULUS of the sequence x = x * 16807 mod 2^31 - 1
  LC_ALL=C awk -v n="$1" -v m="$2" -v x="$3" \
    'BEGIN { for (i = 0; i < n; i++) { x = (x * 16807) % 2147483647; printf "%c", x % m } }'
}
{
  for i in $(seq 16); do cat data/Data/Sample.txt; done | head -c 65536
  random 65536 128 7
  random 65536 256 11
  head -c 196608 /dev/zero
} > "$work/mixed.bin"
"$cps" show compress -f "$work/mixed.bin" --block-size 65536 -o "$out/compress.svg"
"$cps" archive create data/Data -o "$work/Data.cps" > /dev/null
"$cps" show archive -f "$work/Data.cps" -o "$out/archive.svg"
