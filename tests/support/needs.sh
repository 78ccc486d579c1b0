# Sourced by the test scripts. needs PROGRAM DEBIAN-PACKAGE: a check whose
# tool is missing (a program, or a file by its path) fails, naming the
# package, through the script's own fail; it must not pass without
# checking. In a packager's build (VELNM_NO_INSTALL=1) a check whose package
# tools/packages marks with "?" is skipped instead, with the same words:
# status 77, which CTest takes for a skip (SKIPPED_STATUS overrides it for
# scripts that make runs, where only 0 goes on).
velnm_packages=$(dirname "${BASH_SOURCE[0]}")/../../tools/packages
needs() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [[ $1 == /* && -e $1 ]] && return 0
  local why="needs $1 (Debian package $2), which is not installed"
  if [ "${VELNM_NO_INSTALL:-0}" = 1 ] && grep -qE "^[a-z]+:.* $2\?( |$)" "$velnm_packages"; then
    echo "skip: $why (VELNM_NO_INSTALL=1)"
    exit "${SKIPPED_STATUS:-77}"
  fi
  fail "$why"
}
