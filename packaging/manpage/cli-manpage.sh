#!/usr/bin/env bash
# Writes the manual page of mekoru-cli from its own help texts with help2man: the page of
# "mekoru-cli --help", and in a COMMANDS section the help of every command that its "Commands:"
# list names ("mekoru-cli COMMAND --help"), so the page always says what the program says.
#
# Usage: cli-manpage.sh PROGRAM OUTPUT NAME-LINE SOURCE DATE
#   PROGRAM    the mekoru-cli to ask
#   OUTPUT     the page to write
#   NAME-LINE  the short description of the NAME section
#   SOURCE     the footer's source, e.g. "Mekoru 1.1"
#   DATE       the page's date, YYYY-MM-DD
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 PROGRAM OUTPUT NAME-LINE SOURCE DATE" >&2; exit 2; }
program=$1 output=$2 name_line=$3 source=$4 date=$5
command -v help2man >/dev/null || { echo "$0: help2man is needed: apt-get install help2man" >&2; exit 1; }

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# help2man names the page after the program it runs, so it runs a script named mekoru-cli. The
# script hands on the help in the layout help2man reads: a usage on one line (help2man takes an
# indented continuation for a paragraph), and in the "Commands:" list a description that
# follows its command after a single blank put on a line of its own.
cat >"$T/mekoru-cli" <<EOF
#!/bin/sh
"$(realpath "$program")" "\$@" | awk '
  /^Usage: / { usage = \$0; next }
  usage != "" && /^ +\\[/ { sub(/^ +/, " "); usage = usage \$0; next }
  usage != "" { print usage; usage = "" }
  /^Commands:\$/ { commands = 1 }
  /^\$/ { commands = 0 }
  commands && substr(\$0, 3, 1) != " " && substr(\$0, 46, 1) != " " && substr(\$0, 47, 1) == " " &&
    substr(\$0, 48, 1) != " " { printf "%s\\n%47s%s\\n", substr(\$0, 1, 46), "", substr(\$0, 48); next }
  { print }
  END { if (usage != "") print usage }'
EOF
chmod +x "$T/mekoru-cli"

page() {  # help2man's page of "mekoru-cli ARGS --help" (help2man's own options first)
  local extra=()
  while [ "${1:-}" = --include ]; do extra+=("--include=$2"); shift 2; done
  help2man --no-info --no-discard-stderr --name="$name_line" --source="$source" "${extra[@]}" \
    --help-option="$* --help" --version-option=--version "$T/mekoru-cli"
}

# The program's page holds the sections the help has no place for: EXIT STATUS, FILES and
# EXAMPLES (mekoru-cli.h2m beside this script).
page --include "$(dirname "$(realpath "$0")")/mekoru-cli.h2m" >"$T/top.1"
commands=$("$program" --help | awk '/^Commands:$/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || { echo "$0: no \"Commands:\" list in \"$program --help\"" >&2; exit 1; }

{
  # The program's page up to its end, the date as mandoc reads it.
  sed -e "s/^\\.TH \\([^ ]*\\) \"1\" \"[^\"]*\"/.TH \\1 1 \"$date\"/" "$T/top.1"
  echo '.SH COMMANDS'
  for c in $commands; do
    page "$c" >"$T/$c.1"
    echo ".SS ${c//-/\\-}"
    # The command's usage (SYNOPSIS), then its description in a paragraph of its own.
    awk '/^\.SH SYNOPSIS/ { s = 1; next }
         /^\.SH DESCRIPTION/ { s = 0; d = 1; pp = 1; next }
         /^\.SH / { s = 0; d = 0 }
         s && /^\.B / { sub(/^\.B /, ""); printf "\\fB%s\\fR ", $0; next }
         s { print }
         d && pp && !/^\./ { print ".PP" }
         d { pp = 0; print }' "$T/$c.1"
  done
} >"$T/page.1"

# Text lines wrapped within 80 columns, as roff allows between words; a line that would start
# with a control character is guarded.
awk '
  /^[.\047]/ || length($0) <= 79 { print; next }
  {
    line = $0
    while (length(line) > 79) {
      cut = 0
      for (i = 79; i > 1; i--) if (substr(line, i, 1) == " ") { cut = i; break }
      if (cut == 0) break
      print substr(line, 1, cut - 1)
      line = substr(line, cut + 1)
      if (line ~ /^[.\047]/) line = "\\&" line
    }
    print line
  }' "$T/page.1" >"$output"
