#!/bin/bash
# nu-probe crash writes the product's errors, one CR LF line each, into the folder.
set -eu
probe=$1
world=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$probe" --world "$world" crash "$dir" >/dev/null
expected=$(printf 'From: Application, EventId: 1, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 0, Message: Nivra.exe stopped: \xe9 \xce\xa9\r\n' | od -An -tx1)
actual=$(od -An -tx1 "$dir/nivra_error.txt")
if [ "$expected" != "$actual" ]; then
  echo "unexpected crash file:"; cat -v "$dir/nivra_error.txt"; exit 1
fi
