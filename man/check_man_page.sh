#!/bin/sh
# usage: check_man_page.sh PROGRAM PAGE
#
# Checks that PAGE documents every option that PROGRAM --help lists (each
# must be the tag of an item, not merely mentioned), and that groff and man
# render PAGE without a warning. Exit 77 (skipped) without groff.
set -eu
# The pages are ASCII; a locale the system lacks would only add man's own
# complaint about it to the warnings.
export LC_ALL=C
program=$1
page=$2
name=$(basename "$program")

if ! command -v groff >/dev/null 2>&1; then
  echo "groff not found (Debian groff-base): $page not checked"
  exit 77
fi

status=0

# groff's own warnings (-ww: all of them), then man's (it picks the
# preprocessors and the device itself).
report_warnings() {  # $1: the command's name, then the command
  tool=$1
  shift
  warnings=$("$@" 2>&1 >/dev/null) || status=1
  if [ -n "$warnings" ]; then
    printf '%s: warnings from %s:\n%s\n' "$page" "$tool" "$warnings"
    status=1
  fi
}
report_warnings groff groff -man -ww -z "$page"
if command -v man >/dev/null 2>&1; then
  report_warnings man env MANWIDTH=80 man --warnings -l "$page"
fi

# The options: on each line of --help whose first word is an option name
# ("-o", "--output"), that word and the ones after it that are option names
# too ("-o, --output PATH"), without a trailing comma or an "=VALUE". A
# bullet ("- item") or a continuation that starts with an option in
# parentheses ("--perturbation)") is not an option line.
help=$("$program" --help) || { echo "$name --help failed"; exit 1; }
options=$(printf '%s\n' "$help" | awk '
  function option(word) {
    sub(/,$/, "", word); sub(/=.*/, "", word)
    return word ~ /^--?[[:alnum:]][-[:alnum:]]*$/ ? word : ""
  }
  option($1) != "" {
    for (i = 1; i <= NF && option($i) != ""; i++) print option($i)
  }')
if [ -z "$options" ]; then
  echo "$name --help lists no option (expected lines like \"  --help  show this text\")"
  exit 1
fi

# Rendered as plain ASCII on long lines without hyphenation, so that each
# item's tag starts a line whole. A tag may list several spellings.
text=$(groff -man -Tascii -rLL=250n -rHY=0 -P-cbou "$page" 2>/dev/null)
for option in $options; do
  if ! printf '%s\n' "$text" | grep -Eq -- "^ +(-[-[:alnum:]]*, )*$option([^-[:alnum:]]|\$)"; then
    echo "$page: no item for $option, which $name --help lists"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$page: documents $(printf '%s\n' "$options" | wc -l) options of $name --help"
exit $status
