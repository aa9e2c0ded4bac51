#!/usr/bin/env bash
# Runs the README's examples on the sample image as they are written: every
# fenced block that starts with "cd build/release/sample", one after
# another in one scratch copy of that folder, each command as typed (its
# "# ..." comment and all), checking that it succeeds and prints the lines
# the README shows below it. In a block that writes random bytes, the
# numbers in those lines may differ; the rest must not.
#   tests/readme_examples_test.sh README RXK_CLI SAMPLE_ROM
set -uo pipefail
readme=${1:?README} cli=${2:?rxk-cli} rom=${3:?sample.rom}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/release/sample" "$scratch/build/release/cli"
cp "$rom" "$scratch/build/release/sample/sample.rom"
ln -s "$cli" "$scratch/build/release/cli/rxk-cli"
cd "$scratch" || exit 2

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
numbersMasked() { sed -E 's/[0-9]+/N/g'; }

# The blocks, each line prefixed with its block's number.
blocks=$(awk '
  /^```/ { if (inside) { inside = 0; next } started = 1; next }
  started == 1 { started = 0; if ($0 == "cd build/release/sample") { inside = 1; ++n } }
  inside { print n "\t" $0 }
' "$readme")
[ -n "$blocks" ] || { echo "FAIL: no example blocks in $readme" >&2; exit 1; }

count=$(cut -f1 <<<"$blocks" | sort -u | wc -l)
for ((b = 1; b <= count; b++)); do
  lines=$(awk -F'\t' -v b="$b" '$1 == b { sub(/^[^\t]*\t/, ""); print }' <<<"$blocks")
  random=no
  grep -q urandom <<<"$lines" && random=yes
  command="" expected=""
  check() {
    [ -n "$command" ] || return 0
    actual=$(bash -c "$command" 2>"$scratch/err")
    status=$?
    [ $status -eq 0 ] || fail "'$command' exits $status: $(cat "$scratch/err")"
    want=$expected got=$actual
    if [ $random = yes ]; then
      want=$(numbersMasked <<<"$expected") got=$(numbersMasked <<<"$actual")
    fi
    # The lines the README shows end the output: where it leaves some out
    # ("# the same plan, then"), the command prints more before them.
    if [ -n "$want" ]; then got=$(tail -n "$(wc -l <<<"$want")" <<<"$got"); fi
    if [ -n "$want" ] && [ "$want" != "$got" ]; then
      fail "'$command' prints"$'\n'"$actual"$'\n'"the README shows"$'\n'"$expected"
    fi
  }
  while IFS= read -r line; do
    case $line in
      "cd build/release/sample") cd "$scratch/build/release/sample" || exit 2 ;;
      ../cli/rxk-cli* | printf* | head* | cp*)
        check
        command=$line expected="" ;;
      *) expected+=${expected:+$'\n'}$line ;;
    esac
  done <<<"$lines"
  check
  cd "$scratch" || exit 2
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "$readme: $count example blocks run as written"
