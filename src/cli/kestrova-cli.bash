# bash completion for kestrova-cli                         -*- shell-script -*-
#
# The commands and their options are read from what the program prints for
# `kestrova-cli --help` and `kestrova-cli COMMAND --help`, so a new command
# or option appears here once it is in its usage text. What an option's
# argument is comes from its placeholder in that text ("--music DIR"):
#   DIR, FOLDER           folder names
#   FILE, PATH, IN, OUT   file names (also for operands: "probe FILE...")
#   a|b|c                 one of these words ("--mode 1|2|3")
#   anything else         free text, nothing offered
# and from the table below for the options whose argument is more than its
# placeholder says.

# Option -> what its argument is: "sequence" (a name of SEQUENCES/*.seq of
# the current directory), "dir", "file", or "words:a b c".
declare -gA _kestrova_cli_argument_of=(
  [--sequence]=sequence
  [--sequence-file]=file
)

# What the program prints for ARGS... --help.
_kestrova_cli_help() {
  "$@" --help 2>/dev/null
}

# The commands of `PROGRAM --help`: the first word of each line of its
# "Commands:" list.
_kestrova_cli_commands() {
  _kestrova_cli_help "$1" | awk '
    $0 == "Commands:" { list = 1; next }
    list && /^  [a-z]/ { print $1; next }
    list && !/^ / { list = 0 }'
}

# The synopsis of `PROGRAM COMMAND --help` as one word per line: its usage
# block less the description beside or under it (after a gap of two or more
# spaces, or on lines indented deeper than 16 columns), parentheses taken off
# and "[" taken off the front of a word (a word that closes a bracket keeps
# its "]": an option written "[--quiet]" takes no argument).
_kestrova_cli_usage_words() {
  _kestrova_cli_help "$1" "$2" | awk '
    NR == 1 { next }
    /^[ \t]*$/ { exit }
    /^                 / { next }
    {
      line = $0
      sub(/^ +/, "", line)
      if (match(line, /[^ ]  +[^ ]/)) line = substr(line, 1, RSTART)
      gsub(/[()]/, " ", line)
      n = split(line, w, " ")
      for (i = 1; i <= n; i++) { sub(/^\[+/, "", w[i]); if (w[i] != "") print w[i] }
    }'
}

# "OPTION KIND" lines for COMMAND, KIND "-" for an option without argument;
# then "operand KIND" when the synopsis has operands (probe FILE...).
_kestrova_cli_options() {
  _kestrova_cli_usage_words "$1" "$2" | awk '
    function kind(word) {
      if (word ~ /\|/) return "words:" word
      if (word ~ /^(DIR|FOLDER)(\.\.\.)?$/) return "dir"
      if (word ~ /^(FILE|PATH|IN|OUT)(\.\.\.)?$/) return "file"
      return "text"
    }
    function placeholder(word) { return word ~ /^[A-Z][A-Z_]*(\.\.\.)?$/ }
    NR == 1 { next }                   # the command name
    { closes = sub(/\]+$/, "") }
    pending != "" {
      if ($0 != "|" && $0 !~ /^-/) { print pending, kind($0); pending = ""; next }
      print pending, "-"; pending = ""
    }
    /^--?[a-zA-Z]/ { if (closes) print $0, "-"; else pending = $0; next }
    placeholder($0) && !operand { operand = kind($0) }
    END {
      if (pending != "") print pending, "-"
      if (operand != "") print "operand", operand
    }'
  echo "--help -"
}

_kestrova_cli_offer() {
  local kind=$1 cur=$2 name
  case $kind in
    sequence)
      COMPREPLY=()
      if [[ -d SEQUENCES ]]; then
        local file restore
        restore=$(shopt -p nullglob nocaseglob)
        shopt -s nullglob nocaseglob
        for file in SEQUENCES/*.seq; do
          name=${file#SEQUENCES/}
          name=${name%.*}
          [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done
        eval "$restore"
      fi
      ;;
    dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    words:*)
      local words=${kind#words:}
      mapfile -t COMPREPLY < <(compgen -W "${words//|/ }" -- "$cur")
      ;;
    *) COMPREPLY=() ;;
  esac
}

_kestrova_cli() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if [[ $COMP_CWORD -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kestrova_cli_commands "$program") --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]-}
  [[ $command == -* ]] && return

  local options option kind operand=""
  options=$(_kestrova_cli_options "$program" "$command")
  while read -r option kind; do
    [[ $option == operand ]] && operand=$kind
  done <<<"$options"

  # The argument of the option before the cursor.
  if [[ $COMP_CWORD -gt 2 && $prev == -* ]]; then
    while read -r option kind; do
      if [[ $option == "$prev" ]]; then
        [[ $kind == - ]] && break
        _kestrova_cli_offer "${_kestrova_cli_argument_of[$prev]:-$kind}" "$cur"
        return
      fi
    done <<<"$options"
  fi

  if [[ $cur == -* || -z $operand ]]; then
    local names=()
    while read -r option kind; do
      [[ $option == -* ]] && names+=("$option")
    done <<<"$options"
    mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
    return
  fi
  _kestrova_cli_offer "$operand" "$cur"
}

complete -F _kestrova_cli kestrova-cli
