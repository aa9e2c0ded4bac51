#!/usr/bin/env bash
# The bash completion script against rxk-cli itself:
#   cli_completion_test.sh RXK-CLI COMPLETION-SCRIPT
# Every command that `rxk-cli --help` lists is completed, and so is every
# option that the command's own help shows; --format offers the tile formats.
set -uo pipefail
cli=$1
# shellcheck source=/dev/null
. "$2"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# complete WORDS...: what the script offers for the last word.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _rxk_cli
    printf '%s\n' "${COMPREPLY[@]}"
}

commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "no commands in 'rxk-cli --help'"
offered=$(complete_words rxk-cli "")
for command in $commands; do
    grep -qx -- "$command" <<<"$offered" || fail "command '$command' is not completed"
    options=$("$cli" "$command" --help | sed -n '/^Options:/,/^$/p' |
        grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | tr -d ' ,')
    [ -n "$options" ] || fail "no options in 'rxk-cli $command --help'"
    offered_options=$(complete_words rxk-cli "$command" x.rom -)
    for option in $options; do
        grep -qx -- "$option" <<<"$offered_options" ||
            fail "'rxk-cli $command $option' is not completed"
    done
done
for command in image tiles; do
    formats=$(complete_words rxk-cli "$command" x.bin --format "" | tr '\n' ' ')
    [ "$formats" = "1bpp 2bpp 3bpp 4bpp 8bpp 4bpp-linear 8bpp-linear " ] ||
        fail "--format of $command offers '$formats'"
done
[ "$(complete_words rxk-cli li)" = "list" ] || fail "'li' does not complete to list"
[ "$(complete_words rxk-cli -q dec)" = "decode" ] || fail "'-q dec' does not complete to decode"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "completion: all checks passed"
