#!/bin/bash
# Runs a Qt test program on an X server of its own (Xvfb), on Qt's xcb platform, for tests whose
# pixels must come from a real window system: what the X server holds after the program painted,
# not what a fresh render would give. The server takes the first free display number, listens on
# no network port, and goes when the program ends.
#
#   on-x-server.sh <program> [arguments...]   ends with the program's exit status
#
# Listing a program's tests needs no display, so test discovery runs without a server.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 2
fi
for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
        exec "$@"
    fi
done

# Xvfb writes the display number it took to the descriptor named by -displayfd once it is ready
# for clients; with -terminate it also ends when its last client goes, should this script be
# stopped before it could end the server itself.
ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
exec 3>"$ready"
Xvfb -displayfd 3 -nolisten tcp -terminate -screen 0 1280x1024x24 >/dev/null 2>&1 &
server=$!
exec 3>&-
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$ready"' EXIT

display=""
for _ in $(seq 200); do
    read -r display <"$ready"
    [ -n "$display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$display" ]; then
    echo "$0: Xvfb did not start" >&2
    exit 1
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
