#!/usr/bin/env bash
# Checks what the window and the tool give the desktop, in an installed tree's share folder:
# the desktop entry (desktop-file-validate, and an icon it names that is there), the AppStream
# metainfo (appstreamcli validate --pedantic), the .cps MIME type (taken by
# update-mime-database) and the manual pages (gzip-compressed, free of groff warnings).
#
#   scripts/check-desktop-files.sh PREFIX/share
#   scripts/check-desktop-files.sh --build BUILD_DIR   (installs its Tool and Window components
#                                                     into a scratch prefix first: the test)
# Exit status 77 (a skipped test) when one of the tools is missing.
set -euo pipefail
for tool in desktop-file-validate appstreamcli update-mime-database groff preconv; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$1" = --build ]; then
  for component in Tool Window; do
    cmake --install "$2" --prefix "$work/prefix" --component "$component" >/dev/null
  done
  share=$work/prefix/share
else
  share=$1
fi

desktop=$share/applications/cpsdemo.desktop
desktop-file-validate "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$icon" ] || { echo "the desktop entry names no icon"; exit 1; }
for file in scalable/apps/$icon.svg 16x16/apps/$icon.png 48x48/apps/$icon.png 256x256/apps/$icon.png; do
  [ -f "$share/icons/hicolor/$file" ] || { echo "no icon $file"; exit 1; }
done
grep -q '^Keywords=' "$desktop" || { echo "the desktop entry has no keywords"; exit 1; }

metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" ||
  { cat "$work/appstream.log"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  { echo "the metainfo does not launch $(basename "$desktop")"; exit 1; }

mkdir -p "$work/mime/packages"
cp "$share/mime/packages/cps.xml" "$work/mime/packages/"
update-mime-database "$work/mime" >/dev/null 2>&1
[ -f "$work/mime/application/x-cps-archive.xml" ] || { echo "the MIME type is not taken"; exit 1; }

pages=("$share"/man/man1/*)
[ -f "$share/man/man1/cpsdemo.1.gz" ] || { echo "no man page cpsdemo(1)"; exit 1; }
for page in "${pages[@]}"; do
  case $page in *.gz) ;; *) echo "not compressed: $page"; exit 1 ;; esac
  warnings=$(zcat "$page" | preconv -e UTF-8 | groff -man -ww -z -Tutf8 2>&1 || true)
  [ -z "$warnings" ] || { echo "$page:"; echo "$warnings"; exit 1; }
done
echo "desktop files: entry, icons, metainfo, MIME type and ${#pages[@]} man pages are sound"
