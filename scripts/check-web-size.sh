#!/usr/bin/env bash
# The web page's weight: what a browser loads for it (every file of the site), each compressed
# with gzip -9 as a static server would send it, must stay within 1.5 MB.
set -euo pipefail
site="${1:-build-web}"
limit=1500000
total=0
for f in "$site"/*; do
  [ -f "$f" ] || continue
  size=$(gzip -9 -c "$f" | wc -c)
  total=$((total + size))
  printf '  %-14s %9d bytes, %8d compressed\n' "$(basename "$f")" "$(stat -c %s "$f")" "$size"
done
printf 'The page loads %d bytes compressed (at most %d).\n' "$total" "$limit"
if [ "$total" -gt "$limit" ]; then
  echo "check-web-size: the page is larger than $limit bytes compressed" >&2
  exit 1
fi
