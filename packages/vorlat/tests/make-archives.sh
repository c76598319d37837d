#!/bin/sh
# Writes FST archives with the library's command-line tools into the folder $1:
# two FSTs of standard arcs keyed "a" (a:x b:y) and "b" (h:h i:i), as a sorted
# table, a sorted list and single FSTs, one FST of log arcs and one constant FST.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
printf '0 1 97 120\n1 2 98 121\n2\n' > a.txt
printf '0 1 104 104\n1 2 105 105\n2\n' > b.txt
"$FSTCOMPILE" a.txt a
"$FSTCOMPILE" b.txt b
"$FSTCOMPILE" --arc_type=log a.txt log.fst
"$FARCREATE" --far_type=sttable a b table.far
"$FARCREATE" --far_type=stlist a b list.far
"$FSTCOMPILE" --fst_type=const a.txt const.fst
cp a single.fst
touch stamp
