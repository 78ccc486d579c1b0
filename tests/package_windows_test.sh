#!/usr/bin/env bash
# The Windows zip as its user gets it: one folder named like the zip, with
# the program the build made, its README for Windows users, licence,
# changelog and manual as DOS text, and the sample object files; the README names every
# long option the program takes and uses no Linux commands; the unpacked
# program, run under Wine, lists the samples and answers /? with its help.
# Usage: package_windows_test.sh ZIP VELNM_EXE SOURCE_DIR (WINEPREFIX for Wine)
set -euo pipefail
zip=$(realpath "$1")
exe=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $(basename "$zip"): $*" >&2; exit 1; }
# Run by CI, not CTest: a skip goes on as a success.
SKIPPED_STATUS=0
source "$source/tests/support/needs.sh"

name=$(basename "$zip" .zip)
[[ $name =~ ^velnm-[0-9][0-9.]*-windows-x86_64$ ]] || fail "not named velnm-VERSION-windows-x86_64"
want="$name/CHANGELOG.md $name/LICENSE.txt $name/README.txt"
for sample in "$source"/examples/*; do want="$want $name/examples/$(basename "$sample")"; done
want=$(printf '%s\n' $want "$name/examples/" "$name/velnm.exe" "$name/velnm.txt" | sort | tr '\n' ' ')
got=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "holds '$got', expected '$want'"

unzip -q "$zip" -d "$work"
dir=$work/$name
cmp -s "$dir/velnm.exe" "$exe" || fail "velnm.exe is not the program the build made"
for doc in CHANGELOG.md LICENSE.txt README.txt velnm.txt; do
  [ -s "$dir/$doc" ] || fail "$doc is empty"
  ! grep -q $'[^\r]$\|^$' "$dir/$doc" || fail "$doc has a line without CR LF"
  ! grep -q $'\b\|\033' "$dir/$doc" || fail "$doc holds terminal control characters"
done
grep -q 'MIT License' "$dir/LICENSE.txt" || fail "LICENSE.txt is not the licence"
cmp -s <(tr -d '\r' < "$dir/CHANGELOG.md") "$source/CHANGELOG.md" || fail "CHANGELOG.md is not the source's, in DOS text"
for sample in "$source"/examples/*; do
  cmp -s "$sample" "$dir/examples/$(basename "$sample")" || fail "examples/$(basename "$sample") differs from the source's"
done
# README.txt is the page for Windows users: both shells, their search
# commands, no Markdown and none of the developers' commands.
readme=$(tr -d '\r' < "$dir/README.txt")
for word in 'Command Prompt' PowerShell findstr Select-String 'velnm /?' 'type examples\blink.obj | velnm -A -'; do
  grep -qF -- "$word" <<< "$readme" || fail "README.txt does not mention $word"
done
! grep -qE '^#|```|apt-get|make (test|run|install)|grep ' <<< "$readme" || fail "README.txt holds Markdown or Linux commands: $(grep -E '^#|```|apt-get|make (test|run|install)|grep ' <<< "$readme" | head -n 1)"
version=${name#velnm-}; version=${version%-windows-*}
[ "$(head -n 1 <<< "$readme")" = "velnm $version for Windows" ] || fail "README.txt does not begin with the version $version"
grep -q "Velmor Object file Lister v$version" "$dir/velnm.txt" || fail "velnm.txt does not name version $version"

# The unpacked program, in its folder as a user runs it.
needs wine wine
(cd "$dir" && WINEDEBUG=-all wine "$dir/velnm.exe" 'examples\blink.obj') | tr -d '\r' > "$work/out.txt"
cmp -s "$work/out.txt" "$source/tests/cases/worked-example/expect.out" || fail "the unpacked program does not list the sample"
(cd "$dir" && WINEDEBUG=-all wine "$dir/velnm.exe" '/?') > "$work/help.txt" 2> "$work/help.err" || fail "/? ends with status $?"
[ ! -s "$work/help.err" ] || fail "/? writes to standard error: $(cat "$work/help.err")"
help=$(tr -d '\r' < "$work/help.txt")
grep -q '^Usage: velnm' <<< "$help" || fail "/? does not print the help"
for long in $(grep '^  -' <<< "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$long" <<< "$readme" || fail "README.txt does not name $long"
done
echo "ok: $(basename "$zip") holds $got"
