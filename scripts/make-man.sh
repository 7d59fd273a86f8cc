#!/usr/bin/env bash
# Writes the man pages of cps from its own help texts with help2man: cps.1 for the tool and
# cps-COMMAND.1 (cps-archive-create.1, ...) for each of its commands, found in the
# "Subcommands:" lists of the help texts, so a new command gets its page without a change here.
#
#   scripts/make-man.sh PATH/TO/cps OUTPUT-FOLDER
set -euo pipefail
tool=$1
out=$2
export LC_ALL=C.UTF-8 LANGUAGE=
mkdir -p "$out"
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# "name<TAB>summary" for each command listed in the help of the command path given.
commands() {
  "$tool" "$@" --help | awk '/^Subcommands:/ { on = 1; next }
                             on && /^  [^ -]/ { name = $1; sub(/^  [^ ]+ +/, ""); print name "\t" $0; next }
                             on && !/^   / { on = 0 }'
}

pages=()   # "page<TAB>summary<TAB>command words"
walk() {
  local line name summary
  while IFS= read -r line; do
    name=${line%%$'\t'*}
    summary=${line#*$'\t'}
    [ "$name" = help ] && continue
    pages+=("cps${*:+-${*// /-}}-$name"$'\t'"$summary"$'\t'"$* $name")
    walk "$@" "$name"
  done < <(commands "$@")
}
walk
pages=("cps"$'\t'"lossless compression with Huffman, LZ77 and block coders"$'\t'"" "${pages[@]}")

{
  echo "[SEE ALSO]"
  n=0
  for entry in "${pages[@]}"; do
    n=$((n + 1))
    echo ".BR ${entry%%$'\t'*} (1)$([ $n -lt ${#pages[@]} ] && echo ,)"
  done
} > "$include"

for entry in "${pages[@]}"; do
  page=${entry%%$'\t'*}
  rest=${entry#*$'\t'}
  summary=${rest%%$'\t'*}
  words=${rest#*$'\t'}
  words=${words# }
  help2man --no-info --locale=C.UTF-8 --include="$include" \
    --name="$summary" --help-option="${words:+$words }--help" --version-option=--version \
    --output="$out/$page.1" "$tool"
  # help2man names the page after the program; a command's page carries the command's name.
  upper=$(printf '%s' "$page" | tr '[:lower:]' '[:upper:]')
  sed -i -e "s/^\.TH CPS /.TH $upper /" -e "/^\.SH NAME/{n;s/^cps /${page//-/\\\\-} /}" \
    "$out/$page.1"
done
