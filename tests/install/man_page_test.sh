#!/usr/bin/env bash
# A manual page is a real one and in step with its program: it has the sections a reader looks
# for, groff formats it without a warning, and its OPTIONS list the same options, with the same
# short and long names together, as the program's --help.
# Usage: man_page_test.sh PAGE [PROGRAM]   (without PROGRAM: a program that has no --help)
set -uo pipefail
page=$1
program=${2:-}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$page has no section $section"
done

# apropos finds the page by the words people look for: what the chip is.
name_line=$(sed -n '/^\.SH NAME/,/^\.SH /p' "$page" | sed '1d;$d' | tr '\n' ' ')
for word in 8051 microcontroller; do
    grep -q "$word" <<<"$name_line" || fail "$page's NAME line does not say '$word': $name_line"
done

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 timeout 20 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "groff warns about $page:"$'\n'"$warnings"

# The option groups, one a line, names sorted: "-p --port", "--list-ports".
option_group() { tr ' ' '\n' | grep -E '^--?[A-Za-z0-9]' | sort | paste -sd' '; }

page_options() {
    # The headers of the OPTIONS section's tagged paragraphs: the line after each .TP.
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
        awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
        sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/[",|=]/ /g' |
        while read -r line; do
            grep -oE '(^|[[:space:]])--?[A-Za-z0-9][A-Za-z0-9-]*' <<<"$line" | option_group
        done | sort
}

help_options() {
    # The option column of --help: the first word of each line that starts with an option.
    timeout 10 "$program" --help </dev/null | grep -E '^[[:space:]]+-' |
        awk '{ print $1 }' | sed -e 's/,/ /g' -e 's/=[^ ]*//g' |
        while read -r line; do
            option_group <<<"$line"
        done | sort
}

if [[ -n $program ]]; then
    help=$(help_options) || fail "$program --help failed"
    documented=$(page_options)
    [[ -n $help ]] || fail "no option found in $program --help"
    missing=$(comm -23 <(echo "$help") <(echo "$documented"))
    extra=$(comm -13 <(echo "$help") <(echo "$documented"))
    [[ -z $missing ]] || fail "$page does not describe, as --help lists them:"$'\n'"$missing"
    [[ -z $extra ]] || fail "$page describes what $program --help does not list:"$'\n'"$extra"
fi

if ((failures > 0)); then
    echo "$failures problem(s) in $page" >&2
    exit 1
fi
echo "$page: sections, formatting and options in step"
