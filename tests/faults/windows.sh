#!/usr/bin/env bash
# Fault cases of velnm.exe that only Windows has, run under Wine.
# Usage: windows.sh VELNM_EXE CASE (WINEPREFIX names the Wine prefix).
# Prints "ok CASE" or what went wrong, and exits non-zero on a fault.
set -uo pipefail
exe=$(realpath "$1")
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export WINEDEBUG=-all

fail() { echo "FAIL $case_name: $*" >&2; exit 1; }
# The program's path as Windows sees it: Wine's drive Z: is the Linux root.
winexe="Z:${exe//\//\\}"

for i in $(seq 1 2000); do echo "S s$i Def$i"; done > many.obj

case $case_name in
nul-is-not-a-console)
  # The NUL device is a character device but no console: the listing goes
  # to it in blocks, not line by line. Wine's relay trace shows each call of
  # the C runtime's _write on descriptor 1.
  WINEDEBUG=+relay wine cmd /c "$winexe many.obj > NUL" 2> relay.txt
  status=$?
  [ "$status" = 0 ] || fail "status $status"
  writes=$(grep -c 'Call msvcrt\._write(00000001,' relay.txt)
  [ "$writes" -ge 1 ] && [ "$writes" -le 2 ] || fail "$writes writes for 2000 lines"
  ;;
console-shows-names)
  # On a console (Wine makes one of a terminal) a message, or a listing,
  # names the file in its own characters, whatever the console's code page.
  printf 'L0 a\nS a Def1\n' > 'ā.obj'
  on_console() {
    LC_ALL=C.UTF-8 timeout 60 script -qc "wine '$exe' $*" /dev/null | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
  }
  text=$(on_console ā.obj 日本x.obj)
  [ "$text" = $'\na:\n0001 ? a\nError: cannot open 日本x.obj.' ] || fail "the console shows '$text'"
  text=$(on_console -A ā.obj)
  [ "$text" = 'ā.obj:a:0001 ? a' ] || fail "the console shows '$text'"
  ;;
closed-pipe)
  # Windows has no broken-pipe signal: a reader that stops early makes the
  # write fail, which is reported with status 1.
  for i in $(seq 1 50000); do echo "S s$i Def$i"; done > big.obj
  out=$(wine "$exe" big.obj 2>err.txt | head -n 1)
  status=${PIPESTATUS[0]}
  [ "$out" = $'0001 ? s1\r' ] || fail "first line '$out'"
  [ "$(cat err.txt)" = $'Error: cannot write standard output.\r' ] || fail "standard error '$(head -c 300 err.txt)'"
  [ "$status" = 1 ] || fail "status $status"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "ok $case_name"
