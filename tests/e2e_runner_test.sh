#!/usr/bin/env bash
# Checks the runner of the end-to-end cases on a scratch folder of cases: a
# case that uses a shared input, also under a name of its own, passes; a case
# without its about, and one that names an input the folder of inputs lacks,
# fail, each with a message that says why; the folder of inputs is no case.
# Usage: e2e_runner_test.sh VELNM [EMULATOR] VELNM_E2E
set -uo pipefail
program=$(realpath "$1")
shift
runner=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-runner.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/inputs" "$work/shared" "$work/no-about" "$work/unknown-input"
printf 'S a Def1\n' > "$work/inputs/a.obj"
echo "uses a shared input twice, once under a name of its own" > "$work/shared/about"
printf 'a.obj\na.obj as -b.obj\n' > "$work/shared/uses"
printf 'a.obj\n--\n-b.obj\n' > "$work/shared/args"
printf '0001 ? a\n0001 ? a\n' > "$work/shared/expect.out"
printf 'a.obj\n' > "$work/no-about/uses"
echo "names an input that is not there" > "$work/unknown-input/about"
printf 'a.obj\nnone.obj\n' > "$work/unknown-input/uses"

VELNM_CASES_DIR=$work VELNM_BINARY=$program "${runner[@]}" > "$work/log.txt" 2>&1 && fail "bad cases passed: $(cat "$work/log.txt")"
grep -q '^\[  PASSED  \] 1 test\.' "$work/log.txt" || fail "the good case did not pass alone: $(cat "$work/log.txt")"
grep -q 'the case no-about has no file about' "$work/log.txt" || fail "no message for a missing about: $(cat "$work/log.txt")"
grep -q 'the case unknown-input uses the input "none.obj", which cases/inputs/ does not hold' "$work/log.txt" ||
  fail "no message for an unknown input: $(cat "$work/log.txt")"
grep -q 'inputs' <(grep '^\[ RUN' "$work/log.txt") && fail "the folder of inputs ran as a case"
[ -z "$(ls -A "$work/shared" | grep -v -x -e about -e uses -e args -e expect.out)" ] || fail "a run left files in its case"
exit 0
