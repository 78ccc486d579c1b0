#!/usr/bin/env bash
# The release tarballs come out the same byte for byte from two copies of
# the source in different folders, neither of them a git clone: the source
# archive made here is unpacked twice, at different depths, and each copy
# makes the source archive and the x86_64 tarball with tools/release (its
# program run natively, --no-emulator). The three source archives must be
# equal, so the copy lists the files git would, and so must the two
# program tarballs, which the copies build in their own folders.
# Usage: release_test.sh SOURCE_DIR
set -uo pipefail
source=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL release: $*" >&2; exit 1; }

cd "$source"
tools/release --no-emulator "$work/here" source > "$work/here.log" 2>&1 || fail "the source archive: $(cat "$work/here.log")"
version=$(sed -n 's/^project(velnm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
src=velnm-$version.tar.gz
prog=velnm-$version-x86_64-linux.tar.gz

copies=(a deeper/folder/b)
for copy in "${copies[@]}"; do
  mkdir -p "$work/$copy"
  tar -xzf "$work/here/$src" -C "$work/$copy" || fail "the source archive does not unpack"
  [ ! -e "$work/$copy/velnm-$version/.git" ] || fail "the source archive holds .git"
  (cd "$work/$copy/velnm-$version" && tools/release --no-emulator "$work/out-${copy##*/}" source x86_64 \
    > "$work/${copy##*/}.log" 2>&1) &
done
for copy in "${copies[@]}"; do
  wait -n || fail "a copy's release failed: $(cat "$work"/a.log "$work"/b.log)"
done

cmp -s "$work/here/$src" "$work/out-a/$src" || fail "the source archive of a copy without git differs from this tree's"
cmp -s "$work/out-a/$src" "$work/out-b/$src" || fail "the source archives of two copies differ"
cmp -s "$work/out-a/$prog" "$work/out-b/$prog" || fail "the x86_64 tarballs of two copies differ"
cmp -s "$work/out-a/SHA256SUMS" "$work/out-b/SHA256SUMS" || fail "the SHA256SUMS of two copies differ"
(cd "$work/out-a" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c refuses SHA256SUMS"
echo "ok: $src and $prog the same from two copies: $(cut -c1-16 "$work/out-a/SHA256SUMS" | tr '\n' ' ')"
