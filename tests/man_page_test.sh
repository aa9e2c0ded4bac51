#!/usr/bin/env bash
# A manual page's source against its program's own help:
#   man_page_test.sh PROGRAM PAGE.scd
# Every option that `PROGRAM --help` lists has a definition in the page. When
# the help lists commands (rxk-cli), each command has its synopsis line and
# its entry under COMMANDS, and each option that `PROGRAM COMMAND --help`
# lists is in that synopsis line and has a definition that names the command.
set -uo pipefail
program=$1
page=$2
name=$(basename "$program")
failures=0
fail() { echo "FAIL: $page: $*" >&2; failures=$((failures + 1)); }

[ -r "$page" ] || { echo "FAIL: cannot read $page" >&2; exit 1; }

# The option rows of a help text, one a line, as their names only: the row's
# first column ("-o, --output DIR" or "-h,--help") without its value names.
option_rows() {
    sed -n '/^Options:/,/^$/p' | awk '/^  +-/ {
        text = $0; sub(/^ +/, "", text); split(text, parts, /   */); print parts[1] }' |
        while IFS= read -r row; do
            grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' <<<"$row" | tr -d ' ,' | tr '\n' ' '
            echo
        done
}

# The page's definitions: each line that starts with a bold option, joined
# with the tab-indented lines under it, one definition a line.
definitions=$(awk '
    /^\*-/ { if (def != "") print def; def = $0; next }
    /^\t/ && def != "" { def = def " " $0; next }
    { if (def != "") print def; def = "" }
    END { if (def != "") print def }' "$page")

# defined "NAMES" [COMMAND]: a definition lists every one of NAMES as *NAME*
# (and, given COMMAND, mentions *COMMAND* in its text).
defined() {
    local names=$1 command=${2:-} matches
    matches=$definitions
    for option in $names; do
        matches=$(grep -F -- "*$option*" <<<"$matches")
    done
    [ -n "$command" ] && matches=$(grep -F -- "*$command*" <<<"$matches")
    [ -n "$matches" ]
}

top_help=$("$program" --help) || fail "'$name --help' failed"
rows=$(option_rows <<<"$top_help")
[ -n "$rows" ] || fail "no options in '$name --help'"
while IFS= read -r names; do
    [ -n "$names" ] || continue
    defined "$names" || fail "option '${names% }' of '$name --help' has no definition"
done <<<"$rows"

# The menu keys a window program's help lists: each one in the page, in bold.
# (A row's first column, before two spaces, lists its chords with ", ".)
keys=$(sed -n '/^Menu keys:/,/^Keys of the view:/p' <<<"$top_help" | awk 'NR > 1 && /^  / {
    text = $0; sub(/^ +/, "", text); split(text, parts, /   */); n = split(parts[1], chords, /, /)
    for (i = 1; i <= n; i++) print chords[i] }')
for key in $keys; do
    grep -qF -- "*$key*" "$page" || fail "key '$key' of '$name --help' is not in the page"
done

commands=$(sed -n '/^Commands:/,/^$/p' <<<"$top_help" | awk 'NR > 1 && NF { print $1 }')
commands_section=$(sed -n '/^# COMMANDS/,/^# /p' "$page")
for command in $commands; do
    synopsis=$(grep -E -- "^\*$name\* \*$command\*" "$page")
    [ -n "$synopsis" ] || fail "command '$command' has no synopsis line"
    grep -qE -- "^\*$command\*" <<<"$commands_section" ||
        fail "command '$command' has no entry under COMMANDS"
    rows=$(option_rows < <("$program" "$command" --help))
    [ -n "$rows" ] || fail "no options in '$name $command --help'"
    while IFS= read -r names; do
        [ -n "$names" ] || continue
        case " $names" in
            *" --help "* | *" --quiet "* | *" --verbose "*)
                # The options every command takes: defined once, for all.
                defined "$names" || fail "option '${names% }' has no definition"
                continue
                ;;
        esac
        in_synopsis=no
        for option in $names; do
            grep -qF -- "*$option*" <<<"$synopsis" && in_synopsis=yes
        done
        [ "$in_synopsis" = yes ] ||
            fail "option '${names% }' of '$command' is not in its synopsis line"
        defined "$names" "$command" ||
            fail "option '${names% }' of '$command' has no definition that names '$command'"
    done <<<"$rows"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "$page: every command and option of '$name' documented"
