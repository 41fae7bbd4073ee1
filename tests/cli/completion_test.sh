#!/usr/bin/env bash
# completion_test.sh COMPLETION_SCRIPT KESTROVA_CLI
# Drives the bash completion of kestrova-cli as bash does on TAB, in a
# scratch project folder, and checks what it offers.
set -uo pipefail
completion=$(realpath "$1") program=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p SEQUENCES comments music "my folder"
touch SEQUENCES/demo.seq SEQUENCES/Soir.SEQ "SEQUENCES/deux mots.seq" SEQUENCES/notes.txt \
      lists.seq clip.wav

# shellcheck source=/dev/null
source "$completion" || exit 1

failures=0
# complete WORDS... : COMPREPLY for the last word being completed, sorted, one line.
complete_words() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kestrova_cli
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
# expect "WORDS" HAS|IS "WORDS EXPECTED"
expect() {
  local line=$1 how=$2 want=$3 got word
  read -r -a words <<<"$line"
  [[ -z $line || $line == *" " ]] && words+=("")
  got=$(complete_words "${words[@]}")
  if [[ $how == IS ]]; then
    [[ $got == "$want" ]] && return
  else
    local missing=0
    for word in $want; do [[ " $got " == *" $word "* ]] || missing=1; done
    [[ $missing -eq 0 ]] && return
  fi
  echo "FAIL: '$line<TAB>' offers [$got], expected $how [$want]"
  failures=$((failures + 1))
}

expect ""                             HAS "probe decode encode build --help --version"
expect "b"                            IS  "build"
expect "build --"                     HAS "--output --sequence --sequence-file --comments --music --comment-level --music-level --slope --quiet --help"
expect "build --sequence "            IS  "Soir demo deux\\ mots"
expect "build --sequence d"           IS  "demo deux\\ mots"
expect "build --output x --sequence-file l"   IS "lists.seq"
expect "build --comments m"           IS  "music my folder"
expect "build --slope "               IS  ""
expect "build --quiet "               HAS "--output --sequence"
expect "decode --mode "               IS  "1 2 3"
expect "decode --mode 2 c"            HAS "clip.wav comments"
expect "probe cl"                     IS  "clip.wav"
# A bracketed option takes no argument: the operand's files follow it.
expect "measure --dual-mono cl"       IS  "clip.wav"
expect "build --format "              HAS "ima wav flac mp3 opus"
expect "build --split"                IS  "--split-chapters"
expect "build --split-chapters "      HAS "--output --sequence"
expect "probe -"                      IS  "--help"
expect "--help "                      IS  ""

# Without a SEQUENCES folder, no sequence names (and no error).
mkdir elsewhere && cd elsewhere || exit 1
expect "build --sequence "            IS  ""

if [[ $failures -ne 0 ]]; then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases passed"
