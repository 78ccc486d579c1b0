#!/usr/bin/env bash
# The completions in the real shell, as a user gets them: the build is
# installed into a scratch root, the shell finds the script there where it
# looks for completions (bash-completion's and fish's data folders, zsh's
# fpath), and what Tab gives is read back: from a terminal run by tmux for
# bash and zsh, from fish's own `complete -C`. Every long option that
# --help names must be offered after "--".
# Usage: completions_test.sh BUILD_DIR VELNM SHELL
# (VELNM is the program as it runs here, an emulator's wrapper included.)
set -uo pipefail
build=$(realpath "$1")
velnm=$(realpath "$2")
shell=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/velnm-completions.XXXXXX")
sock=$work/tmux.sock
cleanup() {
  [ -S "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $shell: $*" >&2; exit 1; }
source "$(dirname "$0")/support/needs.sh"

case $shell in
bash) needs bash bash; needs tmux tmux; needs /usr/share/bash-completion/bash_completion bash-completion ;;
zsh) needs zsh zsh; needs tmux tmux ;;
fish) needs fish fish ;;
*) fail "no such shell" ;;
esac

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr > /dev/null || fail "the build does not install"
data=$root/usr/share
mkdir -p "$work/home/examples"
touch "$work/home/examples/blink.obj"
cd "$work/home"
# The shell starts with nothing of this machine's own settings.
clean_env=(env -i "HOME=$work/home" TERM=screen LANG=C.UTF-8 "PATH=$root/usr/bin:/usr/bin:/bin"
  "XDG_CONFIG_HOME=$work/config" "XDG_DATA_HOME=$work/data" "XDG_DATA_DIRS=$data:/usr/share")

# The long options of --help, one a line, sorted.
"$velnm" --help | grep '^  -' | grep -o -- '--[a-z][a-z-]*' | sort -u > want-longs.txt
[ -s want-longs.txt ] || fail "no long options in --help"

# --- bash and zsh: a terminal ------------------------------------------------

screen() { tmux -S "$sock" capture-pane -p -J; }
prompt_line() { screen | grep '^PROMPT> ' | tail -n 1 | sed 's/ *$//'; }

# Starts the shell in a terminal, runs SETUP in it and waits for the prompt.
start() {
  tmux -S "$sock" new-session -d -x 250 -y 80 "$@" || fail "tmux cannot start $shell"
  sleep 0.2
  tmux -S "$sock" send-keys -l "$setup; PS1='PROMPT> '; clear"
  tmux -S "$sock" send-keys Enter
  for _ in $(seq 1 100); do
    [ "$(prompt_line)" = "PROMPT>" ] && return
    sleep 0.1
  done
  fail "no prompt: $(screen)"
}

# Types TEXT on an empty line, presses Tab, and gives the line once it
# changed and stayed so (or, after ten seconds, as it is).
complete_line() {
  tmux -S "$sock" send-keys C-u C-l
  sleep 0.1
  tmux -S "$sock" send-keys -l "$1"
  tmux -S "$sock" send-keys Tab
  local line last=
  for _ in $(seq 1 100); do
    sleep 0.1
    line=$(prompt_line)
    [ "$line" != "PROMPT> $1" ] && [ "$line" = "$last" ] && break
    last=$line
  done
  printf '%s\n' "${line#PROMPT> }"
}

check_line() {  # check_line TYPED EXPECTED
  local got; got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "'$1' and Tab gives '$got', expected '$2'"
}

# The long options offered after "--", from the list on the screen.
offered_longs() {
  tmux -S "$sock" send-keys C-u C-l
  sleep 0.1
  tmux -S "$sock" send-keys -l "velnm --"
  tmux -S "$sock" send-keys Tab Tab
  sleep 1
  if [ "$shell" = zsh ]; then screen | awk '$1 ~ /^--/ { print $1 }'
  else screen | grep -v '^PROMPT>' | grep -o -- '--[a-z][a-z-]*'
  fi | sed 's/=$//' | sort -u
}

case $shell in
bash)
  setup=". /usr/share/bash-completion/bash_completion"
  start "${clean_env[@]}" bash --norc --noprofile
  ;;
zsh)
  setup="fpath=($data/zsh/vendor-completions \$fpath); autoload -Uz compinit; compinit -u -D"
  start "${clean_env[@]}" zsh -f
  ;;
fish)
  # fish's own answer to Tab, candidate and description a line each.
  complete_fish() { "${clean_env[@]}" fish -c "complete -C'$1'" | cut -f1; }
  check() {  # check TYPED CANDIDATE...
    local typed=$1; shift
    local got; got=$(complete_fish "$typed" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$*" ] || fail "'$typed' and Tab offers '$got', expected '$*'"
  }
  # fish completes an option's name, its value following after "=" or a
  # blank, as velnm takes both.
  check 'velnm --th' --threads
  check 'velnm --format=p' --format=posix
  check 'velnm --format=' --format=bsd --format=just-symbols --format=posix
  check 'velnm -f j' just-symbols
  check 'velnm --threads ' ''
  check 'velnm ex' examples/
  check 'velnm @ex' @examples/
  check 'velnm @examples/' @examples/blink.obj
  touch -- --thing.obj
  check 'velnm -- --th' --thing.obj
  rm -- --thing.obj
  complete_fish 'velnm --' | sort -u > got-longs.txt
  cmp -s got-longs.txt want-longs.txt || fail "after --, offers $(tr '\n' ' ' < got-longs.txt), --help names $(tr '\n' ' ' < want-longs.txt)"
  echo "ok fish"
  exit 0
  ;;
esac

check_line 'velnm --th' 'velnm --threads='
check_line 'velnm --format=p' 'velnm --format=posix'
check_line 'velnm -f j' 'velnm -f just-symbols'
check_line 'velnm -Af p' 'velnm -Af posix'
check_line 'velnm --format p' 'velnm --format posix'
check_line 'velnm ex' 'velnm examples/'
check_line 'velnm @ex' 'velnm @examples/'
check_line 'velnm @examples/' 'velnm @examples/blink.obj'
check_line 'velnm --threads 2 ex' 'velnm --threads 2 examples/'
# After "--" every word is a file name.
touch -- --thing.obj
check_line 'velnm -- --th' 'velnm -- --thing.obj'
rm -- --thing.obj
# bash's completion knows the starts of names that the parser takes.
[ "$shell" = bash ] && check_line 'velnm --form=j' 'velnm --form=just-symbols'
offered_longs > got-longs.txt
cmp -s got-longs.txt want-longs.txt || fail "after --, offers $(tr '\n' ' ' < got-longs.txt), --help names $(tr '\n' ' ' < want-longs.txt)"
echo "ok $shell"
