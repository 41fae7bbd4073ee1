#!/usr/bin/env bash
# make-manpage.sh PROGRAM TEMPLATE OUTPUT VERSION DATE
#
# Writes the manual page OUTPUT (roff) from TEMPLATE and from what PROGRAM
# prints for --help, so that the page and --help are one text. TEMPLATE is a
# roff page holding only what --help does not say (name line, files, see
# also); on lines of their own it has the places for the generated parts:
#   @SYNOPSIS@  the "Usage:" block of PROGRAM --help
#   @BODY@      the rest of PROGRAM --help, less a "Commands:" list
#   @COMMANDS@  for each command of that list, a subsection with what
#               PROGRAM COMMAND --help prints (its usage, then its details)
# and @VERSION@ and @DATE@ anywhere.
#
# Help text becomes roff thus: a paragraph of unindented lines is filled
# text; a line indented by two spaces with a term, two or more spaces and a
# description ("  --slope N   the music ramp") is a tagged paragraph whose
# more deeply indented lines continue the description; any other indented
# line is shown as it stands.
set -euo pipefail

if [[ $# -ne 5 ]]; then
  echo "usage: make-manpage.sh PROGRAM TEMPLATE OUTPUT VERSION DATE" >&2
  exit 2
fi
program=$1 template=$2 output=$3 version=$4 date=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$program" --help >"$work/help"; then
  echo "make-manpage.sh: $program --help failed" >&2
  exit 1
fi

# Help text on stdin -> roff on stdout.
render() {
  awk '
    function esc(s,   out, i, c) {
      out = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") out = out "\\e"
        else if (c == "-") out = out "\\-"
        else out = out c
      }
      return out
    }
    function emit(s) {
      if (s ~ /^[.\047]/) s = "\\&" s
      print s
    }
    function setmode(m) {
      if (mode == "nofill" && m != "nofill") print ".fi"
      if (m == "fill" && mode != "fill") print ".PP"
      if (m == "nofill" && mode != "nofill") { print ".PP"; print ".nf" }
      mode = m
    }
    /^[ \t]*$/ { setmode("none"); next }
    /^[^ ]/ { setmode("fill"); emit(esc($0)); next }
    /^  [^ ]/ && match(substr($0, 3), /  +/) && substr($0, 3 + RSTART + RLENGTH - 1) != "" {
      term = substr($0, 3, RSTART - 1)
      desc = substr($0, 3 + RSTART + RLENGTH - 1)
      if (mode == "nofill") print ".fi"
      mode = "tagged"
      print ".TP"
      print "\\fB" esc(term) "\\fR"
      emit(esc(desc))
      next
    }
    mode == "tagged" && /^   / { sub(/^ +/, ""); emit(esc($0)); next }
    { setmode("nofill"); emit(esc($0)) }
    END { setmode("none") }
  '
}

# The "Usage:" block, "Usage: " and its alignment taken off.
awk 'NR == 1 && !/^Usage:/ { exit 1 }
     /^[ \t]*$/ { exit }
     { sub(/^Usage: /, ""); sub(/^       /, ""); print }' "$work/help" >"$work/usage" || {
  echo "make-manpage.sh: $program --help does not begin with \"Usage:\"" >&2
  exit 1
}
{ echo ".nf"; render <"$work/usage" | grep -v '^\.\(PP\|nf\|fi\)$'; echo ".fi"; } >"$work/synopsis"

# The rest, and the commands of a "Commands:" list.
awk 'BEGIN { part = "usage" }
     part == "usage" { if ($0 ~ /^[ \t]*$/) part = "body"; next }
     $0 == "Commands:" { part = "commands"; next }
     part == "commands" && /^  [a-z]/ { split($0, w, " "); print w[1] > commands; next }
     part == "commands" && /^ / { next }
     { part = "body"; print }' commands="$work/commands" "$work/help" | render >"$work/body"
touch "$work/commands"

: >"$work/sections"
while read -r command; do
  if ! "$program" "$command" --help >"$work/command-help" || ! head -n1 "$work/command-help" | grep -q '^Usage:'; then
    echo "make-manpage.sh: '$program $command --help' must print its usage (Usage: ...)" >&2
    exit 1
  fi
  { echo ".SS $command"; tail -n +2 "$work/command-help" | render; } >>"$work/sections"
done <"$work/commands"

awk -v version="$version" -v date="$date" \
    -v synopsis="$work/synopsis" -v body="$work/body" -v sections="$work/sections" '
  function insert(file,   line) { while ((getline line < file) > 0) print line; close(file) }
  $0 == "@SYNOPSIS@" { insert(synopsis); next }
  $0 == "@BODY@" { insert(body); next }
  $0 == "@COMMANDS@" { insert(sections); next }
  { gsub(/@VERSION@/, version); gsub(/@DATE@/, date); print }
' "$template" >"$work/page"
mv "$work/page" "$output"
