#!/bin/bash
# Runs the command in a new folder that is removed afterwards, so that the speller's
# cache file of one run is not found by the next.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && "$@"
