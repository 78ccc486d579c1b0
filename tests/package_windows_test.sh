#!/usr/bin/env bash
# The Windows zip as its user gets it: one folder named like the zip, with
# the program the build made and its README, licence and manual as DOS text;
# the unpacked program, run under Wine, lists the bundled sample.
# Usage: package_windows_test.sh ZIP VELNM_EXE SOURCE_DIR (WINEPREFIX for Wine)
set -euo pipefail
zip=$(realpath "$1")
exe=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $(basename "$zip"): $*" >&2; exit 1; }

name=$(basename "$zip" .zip)
[[ $name =~ ^velnm-[0-9][0-9.]*-windows-x86_64$ ]] || fail "not named velnm-VERSION-windows-x86_64"
want="$name/LICENSE.txt $name/README.txt $name/velnm.exe $name/velnm.txt "
got=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "holds '$got', expected '$want'"

unzip -q "$zip" -d "$work"
dir=$work/$name
cmp -s "$dir/velnm.exe" "$exe" || fail "velnm.exe is not the program the build made"
for doc in LICENSE.txt README.txt velnm.txt; do
  [ -s "$dir/$doc" ] || fail "$doc is empty"
  ! grep -q $'[^\r]$\|^$' "$dir/$doc" || fail "$doc has a line without CR LF"
  ! grep -q $'\b\|\033' "$dir/$doc" || fail "$doc holds terminal control characters"
done
grep -q 'MIT License' "$dir/LICENSE.txt" || fail "LICENSE.txt is not the licence"
grep -q '^## Windows' "$dir/README.txt" || fail "README.txt has no Windows section"
version=${name#velnm-}; version=${version%-windows-*}
grep -q "Velmor Object file Lister v$version" "$dir/velnm.txt" || fail "velnm.txt does not name version $version"

cp "$source/examples/blink.obj" "$work/"
(cd "$work" && WINEDEBUG=-all wine "$dir/velnm.exe" blink.obj) | tr -d '\r' > "$work/out.txt"
cmp -s "$work/out.txt" "$source/tests/cases/worked-example/expect.out" || fail "the unpacked program does not list the sample"
echo "ok: $(basename "$zip") holds $got"
