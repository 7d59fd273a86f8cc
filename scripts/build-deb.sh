#!/usr/bin/env bash
# Builds the Debian packages into BUILD_DIR (default build-deb): a Release build below /usr,
# the library shared and static, with the distribution's build flags (dpkg-buildflags with
# every hardening feature: -D_FORTIFY_SOURCE=2, -fstack-protector-strong, -Wl,-z,relro,-z,now,
# PIE; and -ffile-prefix-map, so the folder built in leaves no trace), then `cpack -G DEB`.
# SOURCE_DATE_EPOCH, unless set, is the time of the last commit (outside a git tree: of the
# changelog's first entry); it dates the manual pages and every file in the packages, so two
# builds of one commit give the same bytes.
#
#   scripts/build-deb.sh [BUILD_DIR [JOBS]]
set -euo pipefail
cd "$(dirname "$0")/.."
# As dpkg-buildpackage does: CPack takes the modes of its archive members from new files.
umask 0022
build=${1:-build-deb}
jobs=${2:-$(nproc)}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
                      dpkg-parsechangelog -l cmake/debian/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCPS_BUILD_TESTS=OFF -DCPS_BUILD_BENCH=OFF -DBUILD_SHARED_LIBS=ON -DCPS_PACKAGE_DEB=ON \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

# What CPack (3.25) cannot write: the Multi-Arch field (the library and its development files
# install side by side with those of other architectures; the samples serve any), and the
# ldconfig trigger in place of the ldconfig calls it puts in the library's postinst and postrm.
# The packages concerned are rebuilt with dpkg-deb (which honours SOURCE_DATE_EPOCH as well).
rebuild() {
  local deb=$1 multiarch=$2 tree
  tree=$(mktemp -d)
  dpkg-deb -R "$deb" "$tree/p"
  if [[ $deb == */libcps[0-9]*_* ]]; then rm -f "$tree/p/DEBIAN/postinst" "$tree/p/DEBIAN/postrm"; fi
  sed -i "/^Architecture:/a Multi-Arch: $multiarch" "$tree/p/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz --build "$tree/p" "$deb" >/dev/null
  rm -rf "$tree"
}
for deb in "$build"/libcps*.deb; do rebuild "$deb" same; done
for deb in "$build"/cps-data_*.deb; do rebuild "$deb" foreign; done
ls "$build"/*.deb
