#!/usr/bin/env bash
# Builds and runs examples/library_example three ways, as the library's users would:
#   1. against an installed tree, with find_package(cps CONFIG);
#   2. against the same tree, with pkg-config only (a plain g++ command line);
#   3. with the source tree added by add_subdirectory (only the library is built then, and
#      none of the tool's, the tests' or the window's dependencies is looked for);
#   4. the same with -DBUILD_SHARED_LIBS=ON: libcps.so with a SONAME, exporting the public
#      interface and none of the internal match finders, code page tables or test seams;
#      installing that application installs libcps.so.1 with it, and the installed program
#      runs.
# Usage: test-consumers.sh BUILD_DIR WORK_DIR   (BUILD_DIR: a configured and built tree)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# Every public header marks its declarations as the shared library's interface (without it a
# shared build hides them, and exceptions thrown inside could not be caught outside).
unmarked=$(cd "$src/include/cps" && grep -L 'visibility push(default)' -- *.h | grep -vx 'compress.h' || true)
[ -z "$unmarked" ] || { echo "public headers without the visibility mark: $unmarked"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# Installing writes nothing outside the prefix (every installed path lies below it) and the
# prefix holds only the expected folders.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || { echo "installed outside the prefix: $outside"; exit 1; }
unexpected=$(cd "$prefix" && ls | grep -vxE 'bin|include|lib|share' || true)
[ -z "$unexpected" ] || { echo "unexpected entries in the prefix: $unexpected"; exit 1; }
# The tests' switches (compress/test_seams.h) are no part of the installed interface.
if grep -rlE 'ForceCrc32Tables|SetDecodeBackupDelay' "$prefix/include"; then
  echo "test seams in the installed headers"; exit 1
fi

echo "== find_package"
cmake -S "$src/examples" -B "$work/find" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find" -j "$jobs" >/dev/null
mkdir "$work/run1" && "$work/find/library_example" "$work/run1"

echo "== pkg-config"
pcdir=$(dirname "$(find "$prefix" -name cps.pc | head -n 1)")
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pc_example" "$src/examples/library_example.cpp" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs cps)
mkdir "$work/run2" && "$work/pc_example" "$work/run2"

echo "== add_subdirectory"
cmake -S "$src/examples" -B "$work/sub" -DCPS_SOURCE_DIR="$src" >"$work/sub.log"
if grep -qE '^(CLI11|GTest|Qt6|ZLIB)[A-Za-z_]*:' "$work/sub/CMakeCache.txt"; then
  echo "the sub-project looked for a dependency of the tool, the tests or the window"; exit 1
fi
cmake --build "$work/sub" -j "$jobs" >/dev/null
if [ -e "$work/sub/cps/bin/cps" ] || ls "$work/sub/cps/bin" 2>/dev/null | grep -q _test; then
  echo "the sub-project built more than the library"; exit 1
fi
if grep -qE '^CMAKE_BUILD_TYPE:STRING=.+' "$work/sub/CMakeCache.txt"; then
  echo "the sub-project set the consumer's CMAKE_BUILD_TYPE"; exit 1
fi
mkdir "$work/run3" && "$work/sub/library_example" "$work/run3"

echo "== add_subdirectory, shared library"
cmake -S "$src/examples" -B "$work/shared" -DCPS_SOURCE_DIR="$src" -DBUILD_SHARED_LIBS=ON \
      >"$work/shared.log"
cmake --build "$work/shared" -j "$jobs" >/dev/null
so=$(find "$work/shared/cps" -name 'libcps.so.*' -type f | head -n 1)
readelf -d "$so" | grep -q 'SONAME.*libcps\.so\.1' || { echo "no SONAME libcps.so.1"; exit 1; }
exports=$(nm -DC --defined-only "$so")
grep -q 'cps::THuffman::Encode' <<<"$exports" || { echo "THuffman is not exported"; exit 1; }
if grep -qE 'cps::(TTreeFinder|TChainIndex|Utf8ToCp932|ForceCrc32Tables|SetDecodeBackupDelay)' <<<"$exports"; then
  echo "internal symbols are exported"; exit 1
fi
ldd "$work/shared/library_example" | grep -q 'libcps\.so\.1' || { echo "not linked to libcps.so"; exit 1; }
mkdir "$work/run4" && "$work/shared/library_example" "$work/run4"
# Installing the application installs the shared library it needs, and nothing of the
# library's development files.
cmake --install "$work/shared" --prefix "$work/shared-prefix" >/dev/null
ls "$work"/shared-prefix/lib*/libcps.so.1 >/dev/null 2>&1 ||
  { echo "the application's install lacks libcps.so.1"; exit 1; }
if [ -e "$work/shared-prefix/include" ] || find "$work/shared-prefix" -name 'libcps.a' | grep -q .; then
  echo "the application's install took the library's development files"; exit 1
fi
mkdir "$work/run5" && "$work/shared-prefix/bin/library_example" "$work/run5"
echo "consumers: all four builds ran, the shared one also installed"
