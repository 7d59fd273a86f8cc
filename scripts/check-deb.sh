#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, runs the installed tool
# and the console demonstration from it, then removes it and checks that none of its files is
# left. Changes the machine's installed packages: CI runs it (as root); `make deb` alone only
# builds the package.
set -euo pipefail
cd "$(dirname "$0")/.."
make deb
deb=$(ls -t build-deb/cps_*.deb | head -n 1)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Depends\|Recommends\|Version/p'

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# A copy left by an earlier run (same version) would make apt-get keep it: start clean.
if dpkg-query -W -f='${Status}' cps 2>/dev/null | grep -q "install ok installed"; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq cps >/dev/null
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >/dev/null
files=$(dpkg -L cps | while read -r f; do [ -f "$f" ] && echo "$f"; done)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
/usr/bin/cps --version
[ -f /usr/share/man/man1/cps.1 ] || { echo "no man page cps(1)"; exit 1; }
bash -c 'source /usr/share/bash-completion/completions/cps && complete -p cps' >/dev/null
(cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data" /usr/bin/cps demo huffman)
[ -d "$home/data/cps/Data" ] || { echo "the installed demo did not use the user's data folder"; exit 1; }
# A copy of the tool moved out of /usr still finds the installed samples.
mkdir "$home/bin" && cp /usr/bin/cps "$home/bin/cps"
(cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data2" "$home/bin/cps" demo huffman >/dev/null)
[ -f "$home/data2/cps/Data/Sample.enc" ] || { echo "a copied cps did not find the samples"; exit 1; }

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq cps >/dev/null
left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || { echo "left behind after removal:"; echo "$left"; exit 1; }
echo "deb: installed, ran and removed cleanly ($(echo "$files" | wc -l) files)"
