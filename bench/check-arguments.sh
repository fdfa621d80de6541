#!/bin/bash
# Checks that a benchmark program answers --help and refuses an unknown option with status 2 and
# its usage, writing nothing either way (a benchmark takes its first argument for a work folder
# and fills it with large files).
#   bench/check-arguments.sh <benchmark program>
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
    echo "$(basename "$program") $*" >&2
    exit 1
}

out=$("$program" --help 2>/dev/null)
status=$?
[ "$status" -eq 0 ] || fail "--help: status $status, not 0"
grep -q '^usage: ' <<<"$out" || fail "--help: no usage line in: $out"

for option in --no-such-option -x; do
    err=$("$program" "$option" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "$option: status $status, not 2"
    grep -q '^usage: ' <<<"$err" || fail "$option: no usage line in: $err"
done

left=$(ls -A)
[ -z "$left" ] || fail "wrote into its working folder: $left"
