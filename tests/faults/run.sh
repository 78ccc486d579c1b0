#!/usr/bin/env bash
# Fault and load cases that the folder cases cannot express: pipes, huge
# and sparse files, memory limits. Usage: run.sh VELNM CASE
# Each case checks the status, both streams, and that no earlier output is
# lost; it prints "ok CASE" or what went wrong, and exits non-zero on a fault.
set -uo pipefail
velnm=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)  # before the case moves to its scratch folder
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-fault.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL $case_name: $*" >&2; exit 1; }
expect_status() { [ "$1" = "$2" ] || fail "status $1, expected $2"; }
expect_file() {  # expect_file FILE EXPECTED-TEXT
  local want; want=$(printf '%s' "$2")
  [ "$(cat "$1")" = "$want" ] || fail "$1 is '$(head -c 300 "$1")', expected '$(printf '%s' "$2" | head -c 300)'"
}
expect_empty() { [ ! -s "$1" ] || fail "$1 should be empty, has '$(head -c 300 "$1")'"; }
# stopped PID: waits until every thread of PID has stopped.
stopped() {
  local t
  for _ in $(seq 1 1000); do
    for t in /proc/$1/task/*/stat; do [ "$(cut -d' ' -f3 "$t" 2>/dev/null)" = T ] || continue 2; done
    return 0
  done
  fail "round $round: the program did not stop"
}
# A case that needs a tool fails when the tool is missing: it must not pass
# without checking (in a packager's build, a tool of tests only is skipped).
# needs PROGRAM DEBIAN-PACKAGE
source "$here/../support/needs.sh"
# Peak resident memory in KiB of a command, by /usr/bin/time; fails the
# case when no figure comes out.
peak_kib() {
  rm -f peak.txt
  /usr/bin/time -f '%M' -o peak.txt "$@" >/dev/null 2>&1
  local kib; kib=$(tail -n 1 peak.txt 2>/dev/null)
  [[ $kib =~ ^[0-9]+$ ]] || fail "no peak memory measured for $*"
  echo "$kib"
}

printf 'L0 a\nS a Def1\n' > a.obj

# Under an emulator (VELNM_EMULATED=1), a case of a memory limit of KIB
# that the emulator itself cannot start within is skipped, status 77, with
# the reason; a program that does not run at all fails. Usage: limit_runs KIB
limit_runs() {
  [ "${VELNM_EMULATED:-0}" = 1 ] || return 0
  "$velnm" a.obj >/dev/null 2>&1 || fail "the program does not run under the emulator"
  ( ulimit -v "$1"; "$velnm" a.obj ) >/dev/null 2>&1 && return 0
  echo "skip $case_name: the emulator itself cannot start within a memory limit of $1 KiB"
  exit 77
}

# Archives written byte by byte, so that a case can give any header:
#   ar_header NAME SIZE        one 60-byte member header
#   ar_members N LINES FIRST   N members named mFIRST.o ... of LINES symbol lines each
ar_header() { printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$1" 0 0 0 644 "$2"; }
ar_members() {
  awk -v n="$1" -v l="$2" -v first="${3:-0}" 'BEGIN {
    for (m = first; m < first + n; m++) {
      t = sprintf("L0 m%d\n", m); for (i = 0; i < l; i++) t = t sprintf("S s%d_%d Def%x\n", m, i, i)
      printf "%-16s%-12s%-6s%-6s%-8s%-10d`\n%s", sprintf("m%d.o/", m), 0, 0, 0, 644, length(t), t
      if (length(t) % 2) printf "\n" } }'
}

case $case_name in
closed-pipe)
  # A reader that stops early ends the listing quietly, by the signal.
  for i in $(seq 1 50000); do echo "S s$i Def$i"; done > many.obj
  out=$("$velnm" many.obj 2>err.txt | head -n 1)
  status=${PIPESTATUS[0]}
  [ "$out" = "0001 ? s1" ] || fail "first line '$out'"
  expect_empty err.txt
  [ "$status" = 141 ] || [ "$status" = 0 ] || fail "status $status"
  ;;
chunked)
  # Small chunks force the chunked listing on a small file: its listing,
  # its errors and a closed pipe are those of one thread.
  for i in $(seq 1 20000); do echo "S s$i Def$i"; [ $((i % 97)) = 0 ] && echo "A _DATA size $i flags 0"; done > many.obj
  chunks=--chunk-size=4096
  "$velnm" --threads=1 many.obj >want.txt 2>err.txt; expect_status $? 0
  "$velnm" --threads=4 $chunks many.obj >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want.txt || fail "chunked listing differs"
  expect_empty err.txt
  # Read from a pipe, as long and as short as three chunks.
  "$velnm" --threads=4 $chunks <(cat many.obj) >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want.txt || fail "chunked listing of a pipe differs"
  head -c 10000 many.obj > short.obj
  "$velnm" --threads=1 short.obj >want-short.txt
  "$velnm" --threads=4 $chunks <(cat short.obj) >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want-short.txt || fail "chunked listing of a short pipe differs"
  # A failed open after a chunked file: its whole listing, then the message.
  "$velnm" --threads=4 $chunks many.obj missing.obj >out.txt 2>err.txt; expect_status $? 1
  cmp -s out.txt want.txt || fail "listing before the failed open differs"
  expect_file err.txt 'Error: cannot open missing.obj.'
  # A write error, and a reader that stops early.
  "$velnm" --threads=4 $chunks many.obj >/dev/full 2>err.txt; expect_status $? 1
  expect_file err.txt 'Error: cannot write standard output.'
  out=$("$velnm" --threads=4 $chunks many.obj 2>err.txt | head -n 1)
  status=${PIPESTATUS[0]}
  [ "$out" = "0001 ? s1" ] || fail "first line '$out'"
  expect_empty err.txt
  [ "$status" = 141 ] || [ "$status" = 0 ] || fail "status $status"
  ;;
long-name)
  name=$(printf 'n%.0s' $(seq 1 5000))
  "$velnm" a.obj "$name" >out.txt 2>err.txt; expect_status $? 1
  expect_file out.txt $'\na:\n0001 ? a'
  expect_file err.txt "Error: cannot open $name."
  ;;
sparse-5g)
  # Records before and after the 4 GiB mark of a file of 5 GiB, most of it
  # a hole of zero bytes. One thread keeps the memory of a small file;
  # listed in chunks, memory stays within 64 MiB whatever the file's size.
  printf 'A _CODE size 0 flags 0\nS early Def1\n' > sparse.obj
  truncate -s 5G sparse.obj
  printf '\nS late Def2\n' | dd of=sparse.obj bs=1 seek=$((4 * 1024 * 1024 * 1024 + 12345)) conv=notrunc status=none
  for threads in 1 4; do
    "$velnm" --threads=$threads sparse.obj >out.txt 2>err.txt; expect_status $? 0
    expect_file out.txt $'0001 T early\n0002 T late'
    expect_empty err.txt
  done
  needs /usr/bin/time time
  small=$(peak_kib "$velnm" --threads=1 a.obj) || exit 1
  big=$(peak_kib "$velnm" --threads=1 sparse.obj) || exit 1
  [ $((big - small)) -le 1024 ] || fail "peak memory $big KiB against $small KiB for a small file"
  big=$(peak_kib "$velnm" sparse.obj) || exit 1
  [ "$big" -le 65536 ] || fail "peak memory $big KiB in chunks"
  ;;
many-arguments)
  for i in $(seq 1 100000); do echo a.obj; done > list.rsp
  "$velnm" @list.rsp >out.txt 2>err.txt; expect_status $? 0
  [ "$(wc -l < out.txt)" = 300000 ] || fail "$(wc -l < out.txt) lines of output"
  expect_empty err.txt
  ;;
self-response)
  echo '@self.rsp a.obj' > self.rsp
  "$velnm" @self.rsp >out.txt 2>err.txt; expect_status $? 1
  expect_empty out.txt
  expect_file err.txt 'Error: cannot open @self.rsp.'
  ;;
standard-input)
  # "-" reads standard input as a file, through a pipe or a regular file,
  # chunked or not, from where the input stands; closed, a folder or not
  # readable, it is named "-" in the message.
  for i in $(seq 1 20000); do echo "S s$i Def$i"; [ $((i % 97)) = 0 ] && echo "A _DATA size $i flags 0"; done > many.obj
  chunks=--chunk-size=4096
  "$velnm" --threads=1 many.obj >want.txt 2>err.txt; expect_status $? 0
  for threads in 1 4; do
    cat many.obj | "$velnm" --threads $threads $chunks - >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "listing of a pipe on standard input, $threads threads, differs"
    "$velnm" --threads $threads $chunks - <many.obj >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "listing of a file on standard input, $threads threads, differs"
    expect_empty err.txt
  done
  # A second "-" finds the input used up, as the first left it.
  cat many.obj | "$velnm" --threads 4 $chunks - - >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want.txt || fail "a second - after a pipe lists more"
  # A file already read in part is listed from where it stands.
  tail -n +2 many.obj > rest.obj
  "$velnm" --threads=1 rest.obj >want-rest.txt
  { read -r _; "$velnm" --threads 4 $chunks -; } <many.obj >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want-rest.txt || fail "a file on standard input read in part is not listed from where it stands"
  # Closed, standard input reads as empty; a folder cannot be opened.
  "$velnm" a.obj - <&- >out.txt 2>err.txt; expect_status $? 0
  expect_file out.txt $'\na:\n0001 ? a'
  expect_empty err.txt
  "$velnm" a.obj - < . >out.txt 2>err.txt; expect_status $? 1
  expect_file err.txt 'Error: cannot open -.'
  # Open for writing only, it cannot be read: the message names it -.
  for threads in 1 4; do
    "$velnm" --threads $threads a.obj - 0>/dev/null >out.txt 2>err.txt; expect_status $? 1
    expect_file out.txt $'\na:\n0001 ? a'
    expect_file err.txt 'Error: cannot read -.'
  done
  ;;
odd-files)
  # Bytes that are not records at all, before a file that is.
  head -c 1048576 /dev/urandom > random.bin
  head -c 10485760 /dev/zero | tr '\0' 'x' > oneline.txt
  head -c 1048576 /dev/zero | tr '\0' '\r' > cr.txt
  head -c 1048576 /dev/zero | tr '\0' '\032' > ctrlz.txt
  head -c 1048576 /dev/zero > zero.bin
  timeout 60 "$velnm" random.bin oneline.txt cr.txt ctrlz.txt zero.bin a.obj >out.txt 2>err.txt
  expect_status $? 0
  tail -n 3 out.txt > tail.txt
  expect_file tail.txt $'\na:\n0001 ? a'
  expect_empty err.txt
  ;;
out-of-space)
  # The arguments cannot be recorded within the memory allowed.
  limit_runs 200000
  head -c 300000000 /dev/zero | tr '\0' 'a' > huge.rsp
  ( ulimit -v 200000; "$velnm" @huge.rsp ) >out.txt 2>err.txt; expect_status $? 1
  expect_empty out.txt
  expect_file err.txt 'Error: out of space!'
  ;;
out-of-space-collecting)
  # Sorting, sizes and the reports run out of memory on one group of four
  # million symbols: the message, status 1, and the groups printed before
  # stand; a report prints nothing.
  limit_runs 100000
  awk 'BEGIN { for (i = 0; i < 4000000; i++) printf "S s%d Ref%x\n", i, i }' > big.obj
  ( ulimit -v 100000; "$velnm" -n a.obj big.obj ) >out.txt 2>err.txt; expect_status $? 1
  expect_file out.txt $'\na:\n0001 ? a'
  expect_file err.txt 'Error: out of space!'
  # Sizes before any area record are 0 and print as the group closes.
  ( ulimit -v 100000; "$velnm" -S a.obj big.obj ) >out.txt 2>err.txt; expect_status $? 1
  expect_file out.txt $'\na:\n0001 0000 ? a'
  expect_file err.txt 'Error: out of space!'
  for report in --unresolved --check --xref --areas; do
    ( ulimit -v 100000; "$velnm" $report a.obj big.obj ) >out.txt 2>err.txt; expect_status $? 1
    expect_empty out.txt
    expect_file err.txt 'Error: out of space!'
  done
  ;;
changing-file)
  # A file that shrinks or grows while it is listed in parallel: the
  # listing is one that one thread could have written while reading it,
  # the listing of the bytes read in order, never one with a gap. The file
  # changes once the first of its listing has come out: replaced by
  # another file under its name (the one opened is read to its end, as one
  # thread reads it), added to, or cut short in place.
  # More listing than a pipe holds, so that the program is still at work.
  awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "S s%d Def%x\n", i, i }' > cut.obj
  awk 'BEGIN { for (i = 20001; i <= 400000; i++) { printf "S s%d Def%x\n", i, i; if (i % 89 == 0) printf "L0 m%d\n", i } }' |
    cat cut.obj - > orig.obj
  cat orig.obj orig.obj > twice.obj
  sed 's/^S s/S t/' cut.obj > other.obj
  for f in orig cut twice; do "$velnm" --threads=1 $f.obj > $f.txt; done
  # listed_while CHANGE: the listing of changing.obj, a copy of orig.obj,
  # with CHANGE run once its first byte has come out.
  listed_while() {
    cp orig.obj changing.obj
    "$velnm" --threads=8 --chunk-size=16K changing.obj 2>err.txt | { dd bs=1 count=1 status=none; "$@"; cat; } > out.txt
    expect_empty err.txt
  }
  # prefix_of LISTING AT-LEAST: out.txt begins LISTING and holds AT-LEAST.
  prefix_of() {
    size=$(wc -c < out.txt)
    cmp -s -n "$size" out.txt "$1" || fail "round $round: the listing is not a prefix of $1"
    [ "$size" -ge "$(wc -c < "$2")" ] || fail "round $round: the listing is shorter than $2"
  }
  for round in $(seq 1 12); do
    cp other.obj other.obj.copy; listed_while mv other.obj.copy changing.obj
    cmp -s out.txt orig.txt || fail "round $round: a file replaced under its name is not listed as the one opened"
    listed_while sh -c 'cat orig.obj >> changing.obj'; prefix_of twice.txt orig.txt
    # Cut in place while the program is stopped, so that no read is under
    # way (one that races with a cut in place may be handed zero bytes for
    # what it removes, whoever reads).
    cp orig.obj changing.obj
    rm -f listing.pipe; mkfifo listing.pipe
    "$velnm" --threads=8 --chunk-size=16K changing.obj > listing.pipe 2>err.txt &
    pid=$!
    { dd bs=1 count=1 status=none; kill -STOP $pid; stopped $pid; truncate -s "$(wc -c < cut.obj)" changing.obj
      kill -CONT $pid; cat; } < listing.pipe > out.txt
    wait $pid; expect_status $? 0
    expect_empty err.txt
    prefix_of orig.txt cut.txt
  done
  ;;
little-memory)
  # Under a limit of address space where one thread lists a file of 256
  # MiB, the parallel listing lists it too, whatever the threads and the
  # chunk size: it takes fewer buffers, smaller chunks or fewer threads.
  limit_runs 20480
  for i in $(seq 1 25000); do echo "S s$i Def$i"; [ $((i % 89)) = 0 ] && echo "A _DATA size $i flags 0"; done > part.obj
  for i in $(seq 1 64); do cat part.obj part.obj part.obj part.obj part.obj part.obj part.obj part.obj; done > big.obj
  "$velnm" --threads=1 big.obj | cksum > want.txt
  for run in "40960 --threads=64" "20480" "204800 --chunk-size=64M --threads=64"; do
    set -- $run
    limit=$1; shift
    ( ulimit -v "$limit"; "$velnm" "$@" big.obj ) 2>err.txt | cksum > got.txt
    cmp -s got.txt want.txt || fail "under $limit KiB with $*: $(cat err.txt)"
    expect_empty err.txt
  done
  if [ "${VELNM_EMULATED:-0}" != 1 ]; then
    needs /usr/bin/time time
    peak=$(peak_kib "$velnm" --chunk-size=64M --threads=64 big.obj) || exit 1
    [ "$peak" -le 81920 ] || fail "peak memory $peak KiB with chunks of 64 MiB and 64 threads"
  fi
  ;;
faults-as-one-thread)
  # What one thread meets comes where one thread meets it: a file that
  # fills up, a pipe whose read fails, a reader that stops early.
  for i in $(seq 1 20000); do echo "S s$i Def$i"; done > many.obj
  "$velnm" --threads=1 many.obj > want.txt
  for threads in 1 4; do
    ( trap '' XFSZ; ulimit -f 100; "$velnm" --threads=$threads --chunk-size=4096 many.obj > out.txt ) 2>err.txt
    expect_status $? 1
    expect_file err.txt 'Error: cannot write standard output.'
    cmp -s out.txt <(head -c 102400 want.txt) || fail "with $threads threads, not the first 100 KiB of the listing before the full file"
  done
  if [ "${VELNM_EMULATED:-0}" != 1 ] && [ "${VELNM_SANITIZED:-0}" != 1 ]; then
    needs strace strace
    # A read of the pipe fails after several have come (the loader reads some first): the listing of what came, then the message.
    cat many.obj | strace -f -qq -o /dev/null -e trace=read -e inject=read:error=EIO:when=12 \
      "$velnm" --threads=4 --chunk-size=4096 /dev/stdin > out.txt 2>err.txt
    expect_status $? 1
    expect_file err.txt 'Error: cannot read /dev/stdin.'
    size=$(wc -c < out.txt)
    [ "$size" -gt 0 ] && cmp -s -n "$size" out.txt want.txt || fail "the listing before the failed read of a pipe is not a prefix"
    # Reads at offsets that fail in the workers (the loader makes two
    # first): the file is listed on by one thread, whole.
    strace -f -qq -o /dev/null -e trace=pread64 -e inject=pread64:error=EIO:when=3+ \
      "$velnm" --threads=4 --chunk-size=4096 many.obj > out.txt 2>err.txt
    expect_status $? 0
    cmp -s out.txt want.txt || fail "failed reads at offsets changed the listing"
    # In a large archive, reads at offsets that fail from the Nth on: the
    # whole listing, or a part of it and the failed read told as one, never
    # as damage.
    { printf '!<arch>\n'; ar_members 20000 10 0; } > lib.a
    "$velnm" --threads=1 lib.a > want.txt
    for when in 4 5 6 8 12 20; do
      strace -f -qq -o /dev/null -e trace=pread64 -e inject=pread64:error=EIO:when=$when+ \
        "$velnm" --threads=4 --chunk-size=4096 lib.a > out.txt 2>err.txt
      status=$?
      size=$(wc -c < out.txt)
      cmp -s -n "$size" out.txt want.txt || fail "reads failing from the ${when}th: the listing is not a prefix"
      if [ $status = 0 ]; then cmp -s out.txt want.txt || fail "reads failing from the ${when}th: status 0 without the whole listing"
      else expect_status $status 1; expect_file err.txt 'Error: cannot read lib.a.'; fi
    done
  fi
  ;;
few-descriptors)
  # 100,000 files with room for a few open files at once: the workers never
  # hold more than they may.
  mkdir files
  for i in $(seq 1 2000); do printf 'L0 m%d\nS s%d Def%x\n' $i $i $i > files/m$i.obj; done
  for i in $(seq 1 50); do ls -d files/*.obj; done > list.rsp
  "$velnm" --threads=1 @list.rsp | cksum > want.txt
  ( ulimit -n 24; "$velnm" --threads=16 --chunk-size=64 @list.rsp ) 2>err.txt | cksum > got.txt
  expect_empty err.txt
  cmp -s got.txt want.txt || fail "the listing of 100,000 files under 24 descriptors differs"
  ;;
archives)
  # Archives through a pipe and in chunks: a library of 3000 members, more
  # than two chunks, lists as its members given as files, whatever the
  # threads, the chunk size or the input; a thin archive read from standard
  # input finds its members from the current folder; an archive cut short
  # in a pipe lists what came, then the message.
  needs ar binutils
  mkdir -p objs lib/sub
  awk 'BEGIN { for (m = 0; m < 3000; m++) { f = sprintf("objs/m%04d.obj", m); printf "L0 m%d\nA _CODE size %x flags 0\n", m, m > f
    for (i = 0; i < 40; i++) printf "S s%d_%d %s%x\r\n", m, i, (i % 3 ? "Def" : "Ref"), i > f; if (m % 2) printf "S odd_%d", m > f; close(f) } }'
  (cd objs && ar rcD ../big.a m*.obj) || fail "ar failed"
  (cd objs && "$velnm" --threads=1 m*.obj) >want.txt 2>err.txt; expect_status $? 0
  for run in "" "--threads=1" "--threads=4 --chunk-size=4096" "--threads=4 --chunk-size=1"; do
    "$velnm" $run big.a >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "listing of the archive with '$run' differs"
    expect_empty err.txt
    cat big.a | "$velnm" $run /dev/stdin >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "listing of the archive through a pipe with '$run' differs"
  done
  (cd objs && "$velnm" --threads=1 -A m*.obj) | sed 's/^m\([0-9]*\)\.obj:/\/dev\/stdin(m\1.obj):/' >want.txt
  cat big.a | "$velnm" -A /dev/stdin >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want.txt || fail "-A listing of the archive through a pipe differs"
  sed 's/^\/dev\/stdin(/-(/' want.txt > want-dash.txt
  "$velnm" -A - < big.a >out.txt 2>err.txt; expect_status $? 0
  cmp -s out.txt want-dash.txt || fail "-A listing of the archive as standard input - differs"
  # The same library with two members of 100 KB in its middle, which are
  # read in runs of shares; and damage deep in it, where the filler walks
  # it at every chunk size: a header's end mark, the archive cut short
  # inside a member.
  cp -r objs wide && awk 'BEGIN { for (m = 1500; m < 1502; m++) { f = sprintf("wide/m%04d.obj", m)
    for (i = 0; i < 4000; i++) printf "S w%d_%d Def%x\r\n", m, i, i > f; close(f) } }'
  (cd wide && ar rcD ../wide.a m*.obj) || fail "ar failed"
  (cd wide && "$velnm" --threads=1 m*.obj) >want.txt 2>err.txt; expect_status $? 0
  for run in "" "--threads=4 --chunk-size=4096" "--threads=3 --chunk-size=1"; do
    "$velnm" $run wide.a >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "listing of the archive with large members with '$run' differs"
  done
  at=$(grep -boa 'm2500.obj/' wide.a | head -1 | cut -d: -f1)
  cp wide.a bad.a && printf 'XX' | dd of=bad.a bs=1 seek=$((at + 58)) conv=notrunc 2>/dev/null
  head -c 2000001 wide.a > short.a
  for damaged in bad.a short.a; do
    "$velnm" --threads=1 $damaged >want.txt 2>err.txt; expect_status $? 1
    expect_file err.txt "Error: bad archive $damaged."
    for run in "" "--threads=4 --chunk-size=4096" "--threads=3 --chunk-size=1"; do
      "$velnm" $run $damaged >out.txt 2>err.txt; expect_status $? 1
      cmp -s out.txt want.txt || fail "listing of the damaged $damaged with '$run' differs"
      expect_file err.txt "Error: bad archive $damaged."
    done
  done
  # A library cut in place inside a member while it is listed (the program
  # stopped, as in the case changing-file): a listing that one thread could
  # have written while reading it. Either the member was read after the cut
  # (the listing of the cut library, then the message), or before it (part
  # of the whole listing, at least up to that member; then the message, or
  # all of it), never a short listing with status 0.
  for m in $(seq -w 0 2999); do cp objs/m$m.obj objs/n$m.obj; done
  (cd objs && ar rcD ../long.a m*.obj n*.obj) || fail "ar failed"
  "$velnm" --threads=1 long.a > want.txt
  at=$(grep -boa 'n2900.obj/' long.a | head -1 | cut -d: -f1)
  head -c "$at" long.a > before-cut.a
  "$velnm" --threads=1 before-cut.a > want-before.txt
  head -c $((at + 100)) long.a > cut-long.a
  "$velnm" --threads=1 cut-long.a > want-cut.txt 2>/dev/null
  for round in 1 2 3 4 5 6; do
    cp long.a changing.a
    rm -f listing.pipe; mkfifo listing.pipe
    "$velnm" --threads=8 --chunk-size=16K changing.a > listing.pipe 2>err.txt &
    pid=$!
    { dd bs=1 count=1 status=none; kill -STOP $pid; stopped $pid; truncate -s $((at + 100)) changing.a
      kill -CONT $pid; cat; } < listing.pipe > out.txt
    wait $pid; status=$?
    if ! cmp -s out.txt want-cut.txt; then
      size=$(wc -c < out.txt)
      cmp -s -n "$size" out.txt want.txt || fail "round $round: the listing of the cut library is not a prefix of the whole one"
      [ "$size" -ge "$(wc -c < want-before.txt)" ] || fail "round $round: the listing of the cut library is shorter than the listing before the cut"
    fi
    if [ $status = 0 ]; then cmp -s out.txt want.txt || fail "round $round: status 0 without the whole listing"
    else expect_status $status 1; expect_file err.txt 'Error: bad archive changing.a.'; fi
  done
  head -c 100000 big.a > cut.a
  "$velnm" --threads=1 cut.a >want.txt 2>err.txt; expect_status $? 1
  expect_file err.txt 'Error: bad archive cut.a.'
  head -c 100000 big.a | "$velnm" /dev/stdin >out.txt 2>err.txt; expect_status $? 1
  cmp -s out.txt want.txt || fail "listing of an archive cut short in a pipe differs"
  expect_file err.txt 'Error: bad archive /dev/stdin.'
  printf 'S x Def1\n' > lib/sub/x.obj
  (cd lib && ar rcDT thin.a sub/x.obj) || fail "ar failed"
  (cd lib && "$velnm" -A /dev/stdin < thin.a) >out.txt 2>err.txt; expect_status $? 0
  expect_file out.txt '/dev/stdin(sub/x.obj):0001 ? x'
  (cd lib && cat thin.a | "$velnm" -A -) >out.txt 2>err.txt; expect_status $? 0
  expect_file out.txt '-(sub/x.obj):0001 ? x'
  "$velnm" -A /dev/stdin < lib/thin.a >out.txt 2>err.txt; expect_status $? 1
  expect_file err.txt 'Error: cannot open /dev/stdin(sub/x.obj).'
  # The names of members are made only for the listings that show them.
  # (Under the thread sanitizer the peak is mostly its own shadow memory.)
  if [ "${VELNM_SANITIZED:-0}" != 1 ]; then
    needs /usr/bin/time time
    small=$(peak_kib "$velnm" --threads=1 a.obj) || exit 1
    big=$(peak_kib "$velnm" --threads=1 big.a) || exit 1
    [ $((big - small)) -le 1024 ] || fail "peak memory $big KiB for the archive against $small KiB for a small file"
  fi
  ;;
growing-archive)
  # An archive that grows while it is listed in parallel: the listing ends,
  # with the members it had when it was opened, whatever the chunk size.
  { printf '!<arch>\n'; ar_members 20000 10 0; } > grow.a
  ar_members 10 10 20000 > more.bin
  "$velnm" --threads=1 grow.a > want.txt
  for run in "" "--chunk-size=4093" "--chunk-size=16K"; do
    for round in 1 2 3; do
      cp grow.a g.a
      rm -f listing.pipe; mkfifo listing.pipe
      "$velnm" $run g.a > listing.pipe 2>err.txt &
      pid=$!
      { dd bs=1 count=1 status=none; kill -STOP $pid; stopped $pid; cat more.bin >> g.a
        kill -CONT $pid; timeout 60 cat; } < listing.pipe > out.txt
      [ "${PIPESTATUS[0]}" != 124 ] || { kill -9 $pid; fail "round $round with '$run': the listing of a growing archive did not end"; }
      wait $pid; expect_status $? 0
      cmp -s out.txt want.txt || fail "round $round with '$run': not the listing of the archive as it was opened"
      expect_empty err.txt
    done
  done
  ;;
long-member-names)
  # Members whose names are longer than the room the workers keep for a
  # line, listed with -A: GNU names of 1.7 MB and 520,000 bytes on members
  # of 1 MB (read in runs of shares), and BSD names of 9 KB in a library
  # listed after a text file and another archive: each line whole, as one
  # thread lists them.
  awk 'BEGIN { for (i = 0; i < 10; i++) { printf "S s%d Def%x\n", i, i; for (k = 0; k < 1000; k++) printf "; %0100d\n", k } }' > text.bin
  for length in 1700000 520000; do
    name=$(head -c "$length" /dev/zero | tr '\0' n)
    { printf '!<arch>\n'; ar_header // $((length + 2)); printf '%s/\n' "$name"
      ar_header /0 "$(wc -c < text.bin)"; cat text.bin; } > long$length.a
    "$velnm" --threads=1 -A long$length.a | cksum > want.txt
    for run in "" "--threads=2 --chunk-size=4093" "--threads=3 --chunk-size=100"; do
      "$velnm" -A $run long$length.a 2>err.txt | cksum > out.txt
      cmp -s out.txt want.txt || fail "-A $run on a member named by $length bytes differs from one thread"
      expect_empty err.txt
    done
  done
  { printf '!<arch>\n'
    for m in $(seq 1 40); do
      name=$(printf 'b%d_%09000d' $m 0)
      text=$(for i in $(seq 1 20); do printf 'S s%d_%d Def%x\n;%03000d\n' $m $i $i 0; done)
      ar_header "#1/${#name}" $((${#name} + ${#text} + 1)); printf '%s%s\n' "$name" "$text"
      [ $(((${#name} + ${#text} + 1) % 2)) = 1 ] && printf '\n'
    done; } > bsd.a
  for i in $(seq 1 300000); do echo "S t$i Def$i"; done > text.obj
  "$velnm" --threads=1 -A text.obj bsd.a long520000.a | cksum > want.txt
  for round in $(seq 1 10); do
    "$velnm" -A --threads=3 --chunk-size=100 text.obj bsd.a long520000.a 2>err.txt | cksum > out.txt
    cmp -s out.txt want.txt || fail "round $round: -A on BSD names of 9 KB differs from one thread"
    expect_empty err.txt
  done
  ;;
claimed-sizes)
  # Sizes in headers far beyond the archive cost no more than the archive:
  # a name table and a BSD name that claim gigabytes are damage, told at
  # once under a small memory limit; a look-alike name table inside a
  # member's text does not stop the parallel listing.
  limit_runs 40960
  { printf '!<arch>\n'; ar_header // 9999999999; printf 'abc/\n'; ar_header /0 9; printf 'S x Def1\n\n'; } > bigtab.a
  { printf '!<arch>\n'; ar_header '#1/999999999' 999999999; printf 'abc'; } > bigname.a
  for archive in bigtab.a bigname.a; do
    for threads in 1 4; do
      ( ulimit -v 40960; "$velnm" --threads=$threads $archive ) >out.txt 2>err.txt; expect_status $? 1
      expect_file err.txt "Error: bad archive $archive."
    done
  done
  # The second member's text holds a header of a name table of 9,999,999,999
  # bytes every 2,000 bytes, where the filler looks for the header after a job.
  for i in $(seq 1 70000); do echo "S a$i Def1"; done | head -c 1000000 | sed '$d' > one.bin
  look=$(ar_header // 9999999999)
  awk -v look="$look" 'BEGIN { for (i = 0; i < 30000; i++) { printf "S b%d Def1\n", i; if (i % 150 == 149) printf "\n%s\n", look } }' > two.bin
  size_one=$(wc -c < one.bin)
  { printf '!<arch>\n'; ar_header one.o/ "$size_one"; cat one.bin; [ $((size_one % 2)) = 1 ] && printf '\n'
    ar_header two.o/ "$(wc -c < two.bin)"; cat two.bin; } > lookalike.a
  "$velnm" --threads=1 lookalike.a > want.txt 2>err.txt; expect_status $? 0
  for run in "" "--chunk-size=4093" "--threads=3 --chunk-size=64K"; do
    ( ulimit -v 409600; "$velnm" $run lookalike.a ) >out.txt 2>err.txt; expect_status $? 0
    cmp -s out.txt want.txt || fail "look-alike name tables in a member's text with '$run': $(cat err.txt)"
  done
  ;;
archive-little-memory)
  # Under a limit of address space in which one thread lists a library with
  # a name table of 5 MB, early or late, the parallel listing lists it too,
  # with any threads and chunk size: the table is held once, and the
  # threads' stacks come out of the room the buffers leave.
  limit_runs 20480
  awk 'BEGIN { for (m = 0; m < 25001; m++) printf "%06d%0194d/\n", m, 0 }' > table.bin
  table_size=$(wc -c < table.bin)
  table_member() { ar_header // "$table_size"; cat table.bin; }
  named_members() {  # N members named from the table, of LINES lines each
    awk -v n="$1" -v l="$2" 'BEGIN { for (m = 0; m < n; m++) { t = ""; for (i = 0; i < l; i++) t = t sprintf("S t%d_%d Def%x\n", m, i, i)
      printf "%-16s%-12s%-6s%-6s%-8s%-10d`\n%s", "/" (m * 202), 0, 0, 0, 644, length(t), t; if (length(t) % 2) printf "\n" } }'
  }
  { printf '!<arch>\n'; table_member; named_members 25000 18; } > early.a
  { printf '!<arch>\n'; ar_members 175000 1 0; table_member; named_members 25001 1; } > late.a
  for archive in early.a late.a; do
    "$velnm" --threads=1 -A $archive | cksum > want.txt
    for run in "-A --threads=1" "-A" "-A --threads=2" "-A --threads=15 --chunk-size=4093" "-A --threads=64"; do
      ( ulimit -v 20480; "$velnm" $run $archive ) 2>err.txt | cksum > out.txt
      cmp -s out.txt want.txt || fail "$archive under 20 MiB with '$run': $(cat err.txt)"
      expect_empty err.txt
    done
  done
  ;;
member-names-memory)
  # The names of members are given back as they are listed: 20,000 members
  # named by one shared name of 100 KB, and 1,200,000 one-line members,
  # take no more memory with -A or -u than without, one thread or many,
  # file or pipe. An emulator's own memory would hide the program's.
  if [ "${VELNM_EMULATED:-0}" = 1 ]; then echo "skip $case_name: peak memory is the emulator's"; exit 77; fi
  needs /usr/bin/time time
  name=$(head -c 100000 /dev/zero | tr '\0' x)
  { printf '!<arch>\n'; ar_header // 100002; printf '%s/\n' "$name"
    for m in $(seq 1 20000); do ar_header /0 10; printf '; comment\n'; done; } > shared.a
  awk 'BEGIN { printf "!<arch>\n"; for (m = 0; m < 1200000; m++) { t = sprintf("S s%d Def1\n", m)
    printf "%-16s%-12s%-6s%-6s%-8s%-10d`\n%s", sprintf("m%d.o/", m), 0, 0, 0, 644, length(t), t; if (length(t) % 2) printf "\n" } }' > many.a
  for run in "--threads=1 -A" "-A" "--threads=1 -u"; do
    peak=$(peak_kib "$velnm" $run shared.a) || exit 1
    [ "$peak" -le 65536 ] || fail "peak memory $peak KiB with '$run' for 20,000 members of one 100 KB name"
  done
  cat shared.a | "$velnm" -A - | cmp -s - /dev/null || fail "members of comments listed something"
  for threads in 1 ""; do
    plain=$(peak_kib "$velnm" ${threads:+--threads=$threads} many.a) || exit 1
    for option in -A -u; do
      peak=$(peak_kib "$velnm" ${threads:+--threads=$threads} $option many.a) || exit 1
      [ $((peak * 4)) -le $((plain * 5)) ] || fail "peak memory $peak KiB with $option against $plain KiB without, threads '${threads:-default}'"
    done
  done
  plain=$(peak_kib sh -c "cat many.a | '$velnm' --threads=1 -") || exit 1
  peak=$(peak_kib sh -c "cat many.a | '$velnm' --threads=1 -A -") || exit 1
  [ $((peak * 4)) -le $((plain * 5)) ] || fail "peak memory $peak KiB with -A through a pipe against $plain KiB without"
  ;;
standard-input-twice)
  # Standard input named more than once: the first naming reads it, the
  # later ones find what is left, as one thread reads them, whether it is
  # a pipe or a file, and whatever it holds.
  { printf '!<arch>\n'; ar_members 20000 2 0; } > lib.a
  printf 'S small Def1\n' > small.obj
  for args in "- -" "- /dev/stdin" "- small.obj -"; do
    cat lib.a | "$velnm" --threads=1 $args > want.txt 2>err.txt; expect_status $? 0
    "$velnm" --threads=1 $args < lib.a > want-file.txt 2>err.txt; expect_status $? 0
    for round in 1 2 3 4 5; do
      cat lib.a | "$velnm" $args > out.txt 2>err.txt; expect_status $? 0
      cmp -s out.txt want.txt || fail "round $round: 'cat lib.a | velnm $args' differs from one thread: $(cat err.txt)"
      "$velnm" $args < lib.a > out.txt 2>err.txt; expect_status $? 0
      cmp -s out.txt want-file.txt || fail "round $round: 'velnm $args < lib.a' differs from one thread: $(cat err.txt)"
    done
  done
  ;;
many-names)
  # Reports over more than a million names, where the names are merged and
  # the first references found on threads: the same as one thread reports,
  # at the default chunk size and at a small one. Each module defines 82
  # names and refers to five of its own, to names of modules before it, and
  # to names never defined that modules all through the file refer to too
  # (some twice in a module); every hundredth defines a name defined
  # elsewhere too.
  awk 'BEGIN { for (m = 0; m < 13000; m++) {
      printf "L0 mod%d\nA _CODE size %x flags 0\n", m, m % 4096
      for (i = 0; i < 82; i++) printf "S d%d_%d Def%x\n", m, i, (m * 82 + i) % 65536
      if (m % 100 == 0) printf "S twice%d Def1\nS twice%d Def2\n", m % 7, m % 5
      printf "A _DATA size %x flags 1\n", m % 999
      for (i = 0; i < 5; i++) printf "S d%d_%d Ref0\n", m, i * 16
      for (i = 0; i < 25; i++) {
        if (i < 10 && m > 0) printf "S d%d_%d Ref0\n", (m * 7 + i) % m, i
        else if (i < 20) printf "S x%d Ref0\n", (m * 10 + i) % 30000
        else printf "S x%d Ref0\n", (m * 10) % 30000 } } }' > many.obj
  for report in --unresolved --check --xref --areas; do
    "$velnm" --threads=1 "$report" many.obj > want.txt 2>err.txt; status=$?
    for run in "" "--chunk-size=65536"; do
      "$velnm" $run "$report" many.obj > out.txt 2>err.txt; expect_status $? $status
      cmp -s out.txt want.txt || fail "'$report $run' differs from one thread"
      expect_empty err.txt
    done
  done
  ;;
*)
  fail "no such case"
  ;;
esac
echo "ok $case_name"
