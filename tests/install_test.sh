#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed
# program on the bundled sample; checks that the man page went with it and
# names the project's version. Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
# VELNM_RUNNER names a program to run it with (such as an emulator).
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$3
dest=$(mktemp -d "${TMPDIR:-/tmp}/velnm-install.XXXXXX")
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" cmake --install "$build" --prefix /usr > /dev/null
bin="$dest/usr/bin/velnm"
read -r -a runner <<< "${VELNM_RUNNER:-}"
man="$dest/usr/share/man/man1/velnm.1.gz"
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 1; }
[ -s "$man" ] || { echo "no man page at $man" >&2; exit 1; }
[ -s "$dest/usr/share/doc/velnm/copyright" ] || { echo "no copyright file" >&2; exit 1; }

"${runner[@]}" "$bin" "$source/examples/blink.obj" > "$dest/out.txt"
cmp "$dest/out.txt" "$source/tests/cases/worked-example/expect.out"

zcat "$man" | grep -q "^\.TH VELNM 1 .*\"velnm $version\"" || { echo "man page does not name version $version" >&2; exit 1; }
{ "${runner[@]}" "$bin" 2>&1 || true; } | grep -qx "Velmor Object file Lister v$version" || { echo "banner does not name version $version" >&2; exit 1; }
echo "ok: installed under $dest/usr and listed the sample"
