#!/bin/bash
# nivra-cv twice in a fresh folder: the first run spells every accepted line, the
# second finds them all in the cache file.
set -euo pipefail
tool=$1 speller=$2 words=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
first=$("$tool" --speller "$speller" "$words")
second=$("$tool" --speller "$speller" "$words")
printf '%s\n---\n%s\n' "$first" "$second"
check() {
  grep -qxF -- "$2" <<<"$1" || { echo "missing: $2"; exit 1; }
}
check "$first" $'log\tASP cache hits: 0, misses: 2'
check "$second" $'log\tASP cache hits: 2, misses: 0'
check "$first" $'rejected\t"A+B"\tUnknown symbol in custom vocabulary.'
check "$first" $'rejected\t"21"\tThe word: 21 contains unknown number.'
check "$first" $'rejected\t"-add"\tThe line: -add starts or ends with a dash.'
grep -q $'^accepted\t"Egg"\t"egg"\tweight 5\tvariants: "' <<<"$second" || { echo "missing: Egg's variants"; exit 1; }
[[ -f 1.0.asp_cache ]] || { echo "no cache file"; exit 1; }
