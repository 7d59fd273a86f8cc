#!/usr/bin/env bash
# Writes the man pages of cps from its own help texts with help2man: cps.1 for the tool and
# cps-COMMAND.1 (cps-archive-create.1, ...) for each of its commands, found in the
# "Subcommands:" lists of the help texts, so a new command gets its page without a change here.
# What a help text does not say comes from src/cli/man (see its README): a page's examples and
# exit statuses, the naming, output and link rules and the frame; SEE ALSO names every other
# page (and cpsdemo(1) when the window is built), never the page itself.
#
#   scripts/make-man.sh PATH/TO/cps OUTPUT-FOLDER [WITH-CPSDEMO]
set -euo pipefail
tool=$1
out=$2
with_demo=${3:-0}
here=$(cd "$(dirname "$0")/.." && pwd)/src/cli/man
export LC_ALL=C.UTF-8 LANGUAGE=
mkdir -p "$out"
rm -f "$out"/cps.1 "$out"/cps-*.1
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

# The SEE ALSO section of page $1: the others, then cpsdemo.
see_also() {
  local others=() entry
  for entry in "${pages[@]}"; do
    [ "${entry%%$'\t'*}" = "$1" ] || others+=("${entry%%$'\t'*}")
  done
  [ "$with_demo" = 1 ] && others+=(cpsdemo)
  echo "[SEE ALSO]"
  local n=0
  for entry in "${others[@]}"; do
    n=$((n + 1))
    echo ".BR ${entry//-/\\-} (1)$([ $n -lt ${#others[@]} ] && echo ,)"
  done
}

for entry in "${pages[@]}"; do
  page=${entry%%$'\t'*}
  rest=${entry#*$'\t'}
  summary=${rest%%$'\t'*}
  words=${rest#*$'\t'}
  words=${words# }
  see_also "$page" > "$include"
  includes=(--include="$include")
  [ -f "$here/$page.h2m" ] && includes+=(--include="$here/$page.h2m")
  grep -qs '^\[EXIT STATUS\]' "$here/$page.h2m" || includes+=(--include="$here/exit-status.h2m")
  case $page in
    cps | cps-encode | cps-decode) includes+=(--include="$here/rules.h2m") ;;
  esac
  help2man --no-info --locale=C.UTF-8 "${includes[@]}" \
    --name="$summary" --help-option="${words:+$words }--help" --version-option=--version \
    --output="$out/$page.1" "$tool"
  # help2man names the page after the program; a command's page carries the command's name.
  upper=$(printf '%s' "$page" | tr '[:lower:]' '[:upper:]')
  sed -i -e "s/^\.TH CPS /.TH $upper /" -e "/^\.SH NAME/{n;s/^cps /${page//-/\\\\-} /}" \
    "$out/$page.1"
done
