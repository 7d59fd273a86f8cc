#!/usr/bin/env bash
# Every message the tool passes through Tr() has its entry in each po/LANG.po, so no message
# is left out of the catalogues by accident (an empty translation, shown in English, is allowed
# where a translation would break a column). On failure:
#   cmake --build build --target cps-update-po    # then translate the new entries
set -euo pipefail
source_dir=$1
if ! command -v xgettext >/dev/null || ! command -v msgcmp >/dev/null; then
  echo "gettext tools missing"
  exit 77
fi
pot=$(mktemp)
trap 'rm -f "$pot"' EXIT
cd "$source_dir"
xgettext --from-code=UTF-8 --language=C++ --keyword=Tr --keyword=TrLater -o "$pot" src/cli/*.cpp
status=0
for po in po/*.po; do
  msgcmp --use-untranslated "$po" "$pot" || status=1
done
[ $status -eq 0 ] || echo "run: cmake --build build --target cps-update-po, then translate"
exit $status
