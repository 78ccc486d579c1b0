#!/usr/bin/env bash
# Checks the scripts behind the make targets, each on a scratch copy:
#   configure         a changed flag reconfigures, a dropped flag is dropped,
#                     the same flags keep the folder
#   ensure-packages   what is installed passes quietly, VELNM_NO_INSTALL=1
#                     refuses with one message naming what is missing,
#                     but only notes a missing package marked "?", an
#                     unknown purpose is an error
# Usage: tools_test.sh SOURCE_DIR CASE
set -uo pipefail
tools=$(realpath "$1")/tools
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL $case_name: $*" >&2; exit 1; }
cached() { grep -E "^$1:" b/CMakeCache.txt | sed 's/^[^=]*=//'; }

case $case_name in
configure)
  # A project that needs no compiler, with one option to follow.
  cat > CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES NONE)
option(PROBE_FLAG "a flag to follow" OFF)
EOF
  "$tools/configure" b -DPROBE_FLAG=ON > log.txt 2>&1 || fail "first configure failed: $(cat log.txt)"
  [ "$(cached PROBE_FLAG)" = ON ] || fail "the flag given is not in the cache"
  touch b/CMakeFiles/kept
  "$tools/configure" b -DPROBE_FLAG=ON > log.txt 2>&1 || fail "second configure failed"
  [ -e b/CMakeFiles/kept ] || fail "the same flags configured the folder afresh"
  "$tools/configure" b > log.txt 2>&1 || fail "configure without the flag failed"
  grep -q 'afresh' log.txt || fail "a dropped flag did not configure afresh"
  [ "$(cached PROBE_FLAG)" = OFF ] || fail "a dropped flag stays in the cache as $(cached PROBE_FLAG)"
  printf 'add_test(NAME stale COMMAND true)\n' > b/CTestTestfile.cmake
  "$tools/configure" b -DPROBE_FLAG=ON > log.txt 2>&1 || fail "third configure failed"
  [ ! -e b/CTestTestfile.cmake ] || fail "the test list of the old settings is left behind"
  ;;
ensure-packages)
  command -v dpkg-query >/dev/null || fail "needs dpkg-query (a Debian system)"
  mkdir t
  cp "$tools/ensure-packages" t/
  printf 'present: bash coreutils\nabsent: bash velnm-no-such-package\noptional: bash velnm-no-such-tool?\n' > t/packages
  t/ensure-packages present > out.txt 2> err.txt || fail "installed packages: status $?, $(cat err.txt)"
  [ ! -s out.txt ] && [ ! -s err.txt ] || fail "installed packages are not passed quietly: $(cat out.txt err.txt)"
  VELNM_NO_INSTALL=1 t/ensure-packages present absent > out.txt 2> err.txt; status=$?
  [ $status = 1 ] || fail "VELNM_NO_INSTALL=1 gave status $status"
  [ ! -s out.txt ] || fail "VELNM_NO_INSTALL=1 still says: $(cat out.txt)"
  [ "$(wc -l < err.txt)" = 1 ] || fail "not one message: $(cat err.txt)"
  grep -q ': velnm-no-such-package (VELNM_NO_INSTALL=1' err.txt || fail "the message names other packages: $(cat err.txt)"
  VELNM_NO_INSTALL=1 t/ensure-packages present optional > out.txt 2> err.txt; status=$?
  [ $status = 0 ] || fail "VELNM_NO_INSTALL=1 and a missing optional package gave status $status: $(cat err.txt)"
  [ "$(cat err.txt)" = "velnm: without velnm-no-such-tool, the tests that need them are skipped (VELNM_NO_INSTALL=1)" ] ||
    fail "the note on a missing optional package is '$(cat err.txt)'"
  VELNM_NO_INSTALL=1 t/ensure-packages absent optional > out.txt 2> err.txt; status=$?
  [ $status = 1 ] || fail "a missing package beside an optional one gave status $status"
  grep -q ': velnm-no-such-package (VELNM_NO_INSTALL=1' err.txt || fail "the message beside the note: $(cat err.txt)"
  t/ensure-packages > /dev/null 2>&1; status=$?
  [ $status = 2 ] || fail "no purpose at all gave status $status"
  for purpose in nothing 'pres.*' ''; do
    t/ensure-packages "$purpose" > /dev/null 2>&1; status=$?
    [ $status = 2 ] || fail "the purpose '$purpose' gave status $status"
  done
  ;;
*)
  fail "no such case"
  ;;
esac
echo "ok $case_name"
