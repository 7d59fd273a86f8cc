#!/usr/bin/env bash
# Builds the Debian packages and checks them as a Debian maintainer would, then installs them
# with apt-get as a user would, runs each program, removes and purges them and checks that
# none of their files is left:
#
#   1. lintian: no error and no warning on any package (the informational tags are shown);
#   2. the hardening of every binary (scripts/check-hardening.sh); libcps.a links into a
#      shared object;
#   3. the window's desktop entry (desktop-file-validate), AppStream data (appstreamcli), the
#      MIME type and the man pages (scripts/check-desktop-files.sh);
#   4. a second build from another folder gives the same bytes (scripts/check-reproducible.sh);
#   5. installed in a clean order: libcps1 alone; the tool (with the samples), without Qt;
#      the development files, a program built against them (pkg-config, CMake with the shared
#      and with the static library); then the window;
#   6. removed, then purged: no file of theirs and no package left.
#
# Changes the machine's installed packages: CI runs it (as root); `make deb` alone only builds
# the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
jobs=${JOBS:-3}
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
make deb JOBS="$jobs"
build=$src/build-deb
version=$(sed -n '1s/^cps (\([^)]*\)).*/\1/p' cmake/debian/changelog)
arch=$(dpkg --print-architecture)
deb() { echo "$build/${1}_${version}_$([ "$1" = cps-data ] && echo all || echo "$arch").deb"; }
packages=(libcps1 libcps-dev cps cps-data cps-demo)
for p in "${packages[@]}"; do
  [ -f "$(deb "$p")" ] || { echo "not built: $(deb "$p")"; exit 1; }
  echo "== $(basename "$(deb "$p")")"
  dpkg-deb --field "$(deb "$p")" Depends Recommends Suggests | sed 's/^/   /'
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== lintian"
verdict=0
report=$(lintian --fail-on error,warning --display-info --pedantic "$build"/*.deb 2>&1) || verdict=$?
grep -v 'running with root privileges' <<<"$report" || true
[ $verdict -eq 0 ] || { echo "lintian reports errors or warnings"; exit 1; }

echo "== hardening"
tree=$work/tree
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$tree"; done
elves=$(find "$tree" -type f \( -perm -u+x -o -name '*.so.*' \) -exec sh -c \
          'head -c 4 "$1" | grep -q ELF && echo "$1"' _ {} \;)
[ -n "$elves" ] || { echo "no binaries in the packages"; exit 1; }
# shellcheck disable=SC2086
scripts/check-hardening.sh $elves
# ... and the check itself tells an unhardened program apart.
printf '#include <cstdio>\n#include <cstring>\nint main(int c, char** v) { char b[64];
  std::strcpy(b, v[0]); std::printf("%%s %%d\\n", b, c); }\n' >"$work/plain.cpp"
g++ -O2 -U_FORTIFY_SOURCE -fno-stack-protector -no-pie -Wl,-z,lazy -Wl,-z,norelro \
    -o "$work/plain" "$work/plain.cpp"
if scripts/check-hardening.sh "$work/plain" >"$work/plain.log"; then
  echo "the hardening check passed an unhardened program"; exit 1
fi
grep -q 'lacks: PIE RELRO BIND_NOW stack fortify' "$work/plain.log" ||
  { cat "$work/plain.log"; echo "the hardening check missed a feature"; exit 1; }
# The static library is position-independent: it links into a shared object.
echo 'int cps_probe(); int cps_probe() { return 0; }' >"$work/probe.cpp"
g++ -shared -fPIC -o "$work/probe.so" "$work/probe.cpp" -Wl,--whole-archive \
    "$tree/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libcps.a" -Wl,--no-whole-archive ||
  { echo "libcps.a does not link into a shared object"; exit 1; }

echo "== desktop entry, icons, AppStream data, MIME type, man pages"
scripts/check-desktop-files.sh "$tree/usr/share"

echo "== reproducible"
scripts/check-reproducible.sh "$build" "$jobs"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get "$@" -y -qq >/dev/null; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# Copies left by an earlier run (same version) would make apt-get keep them: start clean. The
# single package of older builds was called cps too.
left=()
for p in "${packages[@]}"; do installed "$p" && left+=("$p"); done
[ ${#left[@]} -eq 0 ] || apt purge "${left[@]}"

echo "== libcps1"
apt install "$(deb libcps1)"
ldconfig -p | grep -q 'libcps\.so\.1 ' || { echo "libcps.so.1 is not in the linker cache"; exit 1; }

echo "== cps"
# The tool's packages pull in no Qt library.
for p in cps cps-data; do
  if dpkg-deb --field "$(deb "$p")" Depends Pre-Depends Recommends | grep -qi 'qt'; then
    echo "$p depends on Qt"; exit 1
  fi
done
apt install "$(deb cps)" "$(deb cps-data)"
home=$work/home
mkdir -p "$home"
/usr/bin/cps --version
[ -f /usr/share/man/man1/cps.1.gz ] || { echo "no man page cps(1)"; exit 1; }
zcat /usr/share/man/man1/cps.1.gz | grep -q '^\.TH CPS ' || { echo "cps.1.gz is no man page"; exit 1; }
bash -c 'source /usr/share/bash-completion/completions/cps && complete -p cps' >/dev/null
(cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data" /usr/bin/cps demo huffman >"$work/demo.log")
[ -d "$home/data/cps/Data" ] || { echo "the installed demo did not use the user's data folder"; exit 1; }
# A copy of the tool moved out of /usr still finds the installed samples.
mkdir "$home/bin" && cp /usr/bin/cps "$home/bin/cps"
(cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data2" "$home/bin/cps" demo huffman >/dev/null)
[ -f "$home/data2/cps/Data/Sample.enc" ] || { echo "a copied cps did not find the samples"; exit 1; }

echo "== libcps-dev"
apt install "$(deb libcps-dev)"
# Paths below the prefix as they are, with no ../ in them.
for variable in prefix libdir includedir; do
  value=$(pkg-config --variable="$variable" cps)
  case $value in /usr|/usr/*) ;; *) echo "cps.pc: $variable=$value"; exit 1 ;; esac
  case $value in */../*|*/..) echo "cps.pc: $variable=$value"; exit 1 ;; esac
done
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pc_example" examples/library_example.cpp $(pkg-config --cflags --libs cps)
ldd "$work/pc_example" | grep -qE 'libcps\.so\.1 => /(usr/)?lib/' || { echo "not linked to libcps1"; exit 1; }
mkdir "$work/run1" && "$work/pc_example" "$work/run1" >/dev/null
# A package of that program would depend on libcps1 through the symbols file.
mkdir -p "$work/shlibdeps/debian"
printf 'Source: example\n\nPackage: example\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
depends=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$work/pc_example" 2>/dev/null)
grep -q "libcps1 (>= $version)" <<<"$depends" ||
  { echo "dpkg-shlibdeps does not derive libcps1 (>= $version): $depends"; exit 1; }
cmake -S examples -B "$work/find" >/dev/null
cmake --build "$work/find" >/dev/null
link=$work/find/CMakeFiles/library_example.dir/link.txt
grep -q " /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libcps\.so" "$link" ||
  { echo "the CMake package does not give /usr/lib/.../libcps.so:"; cat "$link"; exit 1; }
if grep -q '\.\./' "$link" "$work/find/CMakeFiles/library_example.dir/flags.make"; then
  echo "the CMake package gives a path with ../"; exit 1
fi
mkdir "$work/run2" && "$work/find/library_example" "$work/run2" >/dev/null
# The static library through the CMake package: no libcps.so needed at run time.
mkdir "$work/static"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(static_example LANGUAGES CXX)' \
  'find_package(cps 1.0 CONFIG REQUIRED)' \
  "add_executable(library_example $src/examples/library_example.cpp)" \
  'target_link_libraries(library_example PRIVATE cps::cps_static)' >"$work/static/CMakeLists.txt"
cmake -S "$work/static" -B "$work/static/b" >/dev/null
cmake --build "$work/static/b" >/dev/null
if ldd "$work/static/b/library_example" | grep -q libcps; then
  echo "cps::cps_static links libcps.so"; exit 1
fi
mkdir "$work/run3" && "$work/static/b/library_example" "$work/run3" >/dev/null

echo "== cps-demo"
apt install "$(deb cps-demo)"
# The window's Huffman round trip on an installed sample, without a display.
(cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data3" QT_QPA_PLATFORM=offscreen \
   /usr/bin/cpsdemo --grab "$home/window.png" --click 1 --file /usr/share/cps/Data/Sample.txt \
   >"$work/window.log" 2>&1) || { cat "$work/window.log"; echo "the installed window failed"; exit 1; }
[ -s "$home/window.png" ] || { echo "the installed window did not show"; exit 1; }
[ -z "${CPS_KEEP_WINDOW_GRAB:-}" ] || cp "$home/window.png" "$CPS_KEEP_WINDOW_GRAB"
[ -f "$home/data3/cps/Data/Sample.dec" ] ||
  { echo "the installed window did not write into the user's data folder"; exit 1; }
[ -f /usr/share/man/man1/cpsdemo.1.gz ] || { echo "no man page cpsdemo(1)"; exit 1; }

files=$(for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u |
        while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)

echo "== remove and purge"
apt remove cps-demo libcps-dev cps cps-data libcps1
left=$(for f in $files; do [ -e "$f" ] || [ -L "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || { echo "left behind after removal:"; echo "$left"; exit 1; }
# Removed packages apt-get no longer knows (they come from files): dpkg purges them.
$sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  case $status in "" | "un "*) ;; *) echo "$p is still known to dpkg: $status"; exit 1 ;; esac
done
ldconfig -p | grep -q 'libcps\.so\.1 ' && { echo "libcps.so.1 is still in the linker cache"; exit 1; }
echo "deb: ${#packages[@]} packages checked, installed, run, removed and purged cleanly" \
     "($(echo "$files" | wc -l) files)"
