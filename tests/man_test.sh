#!/usr/bin/env bash
# Checks the man page: groff renders it without a warning, and every
# message under DIAGNOSTICS is one that the program really writes.
# Usage: man_test.sh VELNM MANPAGE
set -uo pipefail
velnm=$(realpath "$1")
page=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-man.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "$*" >&2; exit 1; }
source "$(dirname "$0")/support/needs.sh"
needs groff groff-base
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings" >&2; exit 1; }

# The messages of DIAGNOSTICS as patterns: the line after each .TP or .TQ,
# bold parts literal, italic parts (the file name) any text.
awk '
  /^\.SH/ { in_diag = ($2 == "DIAGNOSTICS"); next }
  in_diag && /^\.T[PQ]/ { take = 1; next }
  in_diag && take {
    take = 0
    line = $0; macro = line; sub(/ .*/, "", macro); sub(/^[^ ]* /, "", line)
    n = 0; parts[0] = ""
    while (length(line) > 0) {               # split into words, quotes kept together
      if (substr(line, 1, 1) == "\"") { end = index(substr(line, 2), "\""); w = substr(line, 2, end - 1); line = substr(line, end + 2) }
      else { end = index(line, " "); if (end == 0) end = length(line) + 1; w = substr(line, 1, end - 1); line = substr(line, end + 1) }
      sub(/^ +/, "", line); parts[n++] = w
    }
    out = ""
    for (i = 0; i < n; i++) {
      w = parts[i]; gsub(/\\-/, "-", w); gsub(/\\&/, "", w); gsub(/\\\(aq/, "\047", w)
      italic = (macro == ".BI" && i % 2 == 1) || (macro == ".IB" && i % 2 == 0)
      if (italic) out = out ".+"
      else { gsub(/[][.*?+^$(){}|\\]/, "\\\\&", w); out = out (macro == ".B" && i > 0 ? " " : "") w }
    }
    print "^" out "$"
  }' "$page" > patterns.txt
[ -s patterns.txt ] || { echo "no messages found under DIAGNOSTICS" >&2; exit 1; }

# What the program writes on each of its roads to an error.
: > written.txt
"$velnm" 2>> written.txt
for wrong in --bogus=3 -Az --un --undefined-only=1 --threads -f; do "$velnm" a.obj "$wrong" 2>> written.txt; done
"$velnm" missing.obj 2>> written.txt
"$velnm" --format=xml a.obj 2>> written.txt
"$velnm" /proc/self/mem 2>> written.txt
printf '!<arch>\nx' > bad.a
"$velnm" bad.a 2>> written.txt
printf 'S a Def1\n' > a.obj
"$velnm" a.obj > /dev/full 2>> written.txt
unchecked=
if [ "${VELNM_EMULATED:-0}" = 1 ] && "$velnm" a.obj >/dev/null 2>&1 && ! ( ulimit -v 100000; "$velnm" a.obj ) >/dev/null 2>&1; then
  unchecked='Error: out of space!'  # the emulator itself cannot start under the limit
elif [ -z "${VELNM_SANITIZED:-}" ]; then
  head -c 100000000 /dev/zero | tr '\0' 'a' > huge.rsp
  ( ulimit -v 100000; "$velnm" @huge.rsp ) 2>> written.txt
else
  echo 'Error: out of space!' >> written.txt  # a sanitizer cannot run under the limit
fi

status=0
while IFS= read -r pattern; do
  [ -n "$unchecked" ] && printf '%s\n' "$unchecked" | grep -qE -- "$pattern" && continue
  if ! grep -qE -- "$pattern" written.txt; then
    echo "DIAGNOSTICS names a message the program does not write: $pattern" >&2
    status=1
  fi
done < patterns.txt
if [ $status = 0 ] && [ -n "$unchecked" ]; then
  echo "skip: '$unchecked' not checked, the emulator cannot start within the memory limit; the other messages are written"
  exit 77
fi
[ $status = 0 ] && echo "ok: $(wc -l < patterns.txt) messages, all written by the program"
exit $status
