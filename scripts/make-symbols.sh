#!/usr/bin/env bash
# Writes the Debian symbols file of a shared library: its SONAME and package, then every symbol
# it exports (defined, dynamic), each available since VERSION.
#
#   scripts/make-symbols.sh LIBRARY PACKAGE VERSION DEV-PACKAGE OUTPUT
set -euo pipefail
lib=$1 package=$2 version=$3 dev=$4 out=$5
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ -n "$soname" ] || { echo "$lib has no SONAME" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
{
  echo "$soname $package #MINVER#"
  echo "* Build-Depends-Package: $dev"
  nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | LC_ALL=C sort -u |
    while read -r symbol; do echo " $symbol@Base $version"; done
} > "$out.tmp"
mv "$out.tmp" "$out"
