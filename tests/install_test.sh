#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed
# program on the bundled sample; checks that the man page, the changelog and
# the completions went with it (zsh's in vendor-completions under /usr, in
# site-functions under /usr/local) and that the page names the project's
# version;
# then uninstalls it as make uninstall does, which must leave the staging
# folder empty but for a file of another program.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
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
cmp -s "$dest/usr/share/doc/velnm/CHANGELOG.md" "$source/CHANGELOG.md" || { echo "no CHANGELOG.md in share/doc/velnm" >&2; exit 1; }
for script in bash-completion/completions/velnm zsh/vendor-completions/_velnm fish/vendor_completions.d/velnm.fish; do
  [ -s "$dest/usr/share/$script" ] || { echo "no completion at share/$script" >&2; exit 1; }
done

# Under /usr/local, zsh's completion goes where zsh looks there.
local_root=$dest/local-root
DESTDIR="$local_root" cmake --install "$build" --prefix /usr/local > /dev/null
[ -s "$local_root/usr/local/share/zsh/site-functions/_velnm" ] || { echo "no zsh completion in /usr/local/share/zsh/site-functions" >&2; exit 1; }
[ ! -e "$local_root/usr/local/share/zsh/vendor-completions" ] || { echo "a zsh vendor-completions folder under /usr/local" >&2; exit 1; }
rm -r "$local_root"

"${runner[@]}" "$bin" "$source/examples/blink.obj" > "$dest/out.txt"
cmp "$dest/out.txt" "$source/tests/cases/worked-example/expect.out"

zcat "$man" | grep -q "^\.TH VELNM 1 .*\"velnm $version\"" || { echo "man page does not name version $version" >&2; exit 1; }
{ "${runner[@]}" "$bin" 2>&1 || true; } | grep -qx "Velmor Object file Lister v$version" || { echo "banner does not name version $version" >&2; exit 1; }
rm "$dest/out.txt"

# Uninstalled with the same prefix and DESTDIR: nothing of velnm's is left,
# and another program's file beside it stays.
mkdir -p "$dest/usr/bin" && echo other > "$dest/usr/bin/other"
"$source/tools/uninstall" "$build" /usr "$dest" > /dev/null
left=$(cd "$dest" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./usr ./usr/bin ./usr/bin/other " ] || { echo "after the uninstall, the staging folder holds $left" >&2; exit 1; }
rm -r "$dest/usr"
"$source/tools/uninstall" "$build" /usr "$dest" > /dev/null || { echo "a second uninstall fails" >&2; exit 1; }
echo "ok: installed under $dest/usr, listed the sample, and uninstalled"
