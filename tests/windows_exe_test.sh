#!/usr/bin/env bash
# What velnm.exe carries: no debug sections, imports from KERNEL32 and the
# C runtime alone, a version resource that names VERSION, and a manifest.
# Usage: windows_exe_test.sh VELNM_EXE VERSION
set -euo pipefail
exe=$1
version=$2
objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres
fail() { echo "FAIL velnm.exe: $*" >&2; exit 1; }

sections=$($objdump -h "$exe")
! grep -q '\.debug' <<< "$sections" || fail "debug sections: $(grep -o '\.debug[a-z_]*' <<< "$sections" | tr '\n' ' ')"
! $objdump -t "$exe" 2>/dev/null | grep -q '^\[' || fail "a symbol table"

dlls=$($objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "imports from $dlls"

resources=$($windres -i "$exe" -O rc)
grep -q "VALUE \"FileVersion\", \"$version\"" <<< "$resources" || fail "no FileVersion $version"
grep -q "VALUE \"ProductVersion\", \"$version\"" <<< "$resources" || fail "no ProductVersion $version"
grep -q "VALUE \"OriginalFilename\", \"velnm.exe\"" <<< "$resources" || fail "no OriginalFilename"
# The manifest is resource 1 of type 24; windres shows its bytes as text.
grep -q '^1 24' <<< "$resources" || fail "no manifest"
for want in longPathAware 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a asInvoker; do
  grep -q "$want" <<< "$resources" || fail "manifest without $want"
done
# The program a Windows user downloads stays small.
size=$(stat -c %s "$exe")
[ "$size" -le 350000 ] || { echo "FAIL: velnm.exe is $size bytes, more than 350,000" >&2; exit 1; }
echo "ok: velnm.exe $version, $(stat -c %s "$exe") bytes, imports $dlls"
