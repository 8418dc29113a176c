#!/usr/bin/env bash
# kelvaro-server(8) and `kelvaro-server --help` name the same options and the same commands: each option
# that --help prints has its entry under OPTIONS and each command its entry under COMMANDS, and the page
# lists none the program lacks.
# usage: manual_test.sh SERVER MANUAL_PAGE
set -u
server=$1 page=$2

help=$("$server" --help 2>&1)
[[ $help == usage:* ]] || { echo "FAIL: --help prints: $help"; exit 1; }
# --help: "  --port N   ..." under "options:", "  grant NAME ...", "  ban NAME / unban NAME" under "commands:".
help_options=$(sed -n '/^options:/,/^commands:/p' <<< "$help" | grep -oE '^  --[a-z][a-z-]*' | sed 's/^  //' | sort -u)
help_commands=$(sed -n '/^commands:/,$p' <<< "$help" | grep -E '^  [a-z]' |
                sed -E 's/^  //; s/ {2,}.*//' | tr '/' '\n' | awk '{print $1}' | sort -u)
# The page: the tag line after each .TP in a section, its first word with the roff escapes undone.
entries() {
  awk -v section="$1" '
    /^\.SH / { inside = ($2 == section); next }
    inside && /^\.TP/ { tag = 1; next }
    inside && tag { tag = 0; sub(/^\.[A-Z]+ /, ""); gsub(/\\-/, "-"); gsub(/"/, ""); split($0, w, " "); print w[1] }
  ' "$page" | sort -u
}
page_options=$(entries OPTIONS)
page_commands=$(entries COMMANDS)

failures=0
compare() {
  local what=$1 from_help=$2 from_page=$3 missing extra
  [[ -n $from_help ]] || { echo "FAIL: no $what read from --help"; failures=$((failures + 1)); return; }
  missing=$(comm -23 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
  extra=$(comm -13 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
  [[ -z $missing ]] || { echo "FAIL: $what that --help prints and the manual page lacks: $missing"; failures=$((failures + 1)); }
  [[ -z $extra ]] || { echo "FAIL: $what in the manual page that --help does not print: $extra"; failures=$((failures + 1)); }
}
compare options "$help_options" "$page_options"
compare commands "$help_commands" "$page_commands"

if ((failures)); then exit 1; fi
echo "kelvaro-server(8) lists the $(wc -l <<< "$help_options") options and $(wc -l <<< "$help_commands") commands of --help"
