#!/usr/bin/env bash
# Checks ELF files for the distribution's hardening, as Debian's hardening-check does, with
# readelf alone:
#
#   PIE         an executable is position-independent (type DYN, flag PIE)
#   RELRO       a GNU_RELRO segment (-Wl,-z,relro)
#   BIND_NOW    immediate binding (-Wl,-z,now), so the relocated tables can be read-only
#   stack       the stack protector's __stack_chk_fail is used (-fstack-protector-strong)
#   fortify     fortified libc calls (__*_chk) are used (-D_FORTIFY_SOURCE=2)
#   no TEXTREL  no relocations in the text (a shared object built from non-PIC code)
#
#   scripts/check-hardening.sh FILE...      (exit status 1 when any file lacks any of them)
set -euo pipefail
status=0
for file in "$@"; do
  header=$(readelf -hW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  missing=()
  if grep -q 'Type:.*EXEC' <<<"$header"; then
    missing+=(PIE)
  elif ! grep -q 'Shared object' <<<"$header"; then
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || missing+=(PIE)
  fi
  readelf -lW "$file" | grep -q GNU_RELRO || missing+=(RELRO)
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || missing+=(BIND_NOW)
  grep -q '__stack_chk_fail' <<<"$symbols" || missing+=(stack)
  grep -qE '__[a-z0-9_]+_chk( |@|$)' <<<"$symbols" || missing+=(fortify)
  if grep -q TEXTREL <<<"$dynamic"; then missing+=("no TEXTREL"); fi
  if [ ${#missing[@]} -eq 0 ]; then
    echo "hardened: $file"
  else
    echo "NOT hardened: $file lacks: ${missing[*]}"
    status=1
  fi
done
exit $status
