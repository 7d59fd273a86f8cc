#!/usr/bin/env bash
# Builds the Debian packages a second time from a copy of the source tree in another folder
# (another path and length; the same build folder name below it; another umask) and checks that every package is the same,
# byte for byte, as the one in BUILD_DIR. Both builds take SOURCE_DATE_EPOCH from the last
# commit.
#
#   scripts/check-reproducible.sh [BUILD_DIR [JOBS]]   (BUILD_DIR: built by scripts/build-deb.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-deb}" && pwd)
jobs=${2:-$(nproc)}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
                      dpkg-parsechangelog -l cmake/debian/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
keep=0
trap '[ $keep -eq 1 ] || rm -rf "$work"' EXIT
copy=$work/another/place/for/the/sources
mkdir -p "$copy"
# The files of the tree as git sees them (tracked and new ones, not the ignored build folders).
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- -cf - | tar -xf - -C "$copy"
(umask 0002 && cd "$copy" && scripts/build-deb.sh build-deb "$jobs" >"$work/build.log" 2>&1) ||
  { tail -n 30 "$work/build.log"; echo "the second build failed"; exit 1; }

status=0
count=0
for deb in "$build"/*.deb; do
  name=$(basename "$deb")
  other=$copy/build-deb/$name
  count=$((count + 1))
  if [ ! -f "$other" ]; then
    echo "not built the second time: $name"; status=1
  elif ! cmp -s "$deb" "$other"; then
    echo "differs between the two builds: $name"
    status=1
    # Say where: the file lists with their sizes and dates, then the files' checksums.
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other") | head -n 20 || true
    diff <(dpkg-deb -I "$deb" md5sums 2>/dev/null) <(dpkg-deb -I "$other" md5sums 2>/dev/null) |
      head -n 20 || true
  fi
done
extra=$(cd "$copy/build-deb" && ls -- *.deb | while read -r n; do [ -f "$build/$n" ] || echo "$n"; done)
[ -z "$extra" ] || { echo "built only the second time: $extra"; status=1; }
if [ $status -eq 0 ]; then
  echo "reproducible: the $count packages are identical when built in $copy"
else
  keep=1
  echo "the second build is kept in $copy/build-deb"
fi
exit $status
