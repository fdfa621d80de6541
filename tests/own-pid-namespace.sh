#!/bin/bash
# Runs a test program in a PID namespace of its own, with a /proc of its own, when this machine
# allows one. The processes such a program stops or looks for by name are then only those it
# started itself: never a launcher the developer has open, never those of another test program
# or of another test run on the machine. Where no namespace can be made (no unshare, a container
# without the rights) the program runs as it is, and its tests take turns through their resource
# lock instead.
#
#   own-pid-namespace.sh <program> [arguments...]   ends with the program's exit status
#   own-pid-namespace.sh --probe                    status 0 when a namespace can be made here
#
# Only bash itself and unshare (looked up in PATH) are used, so that the script runs anywhere.
set -u

if [ "${1:-}" = --inside ]; then
    shift
    # PID 1 of the namespace. Orphans of the program become its children: waiting for the program,
    # bash collects them too, so that no ended process lingers under a name a test looks for.
    # When it ends, the kernel stops whatever still runs in the namespace.
    "$@"
    status=$?
    exit "$status"
fi

# As root a PID namespace alone will do; otherwise, or where root lacks the rights (a container),
# it comes inside a user namespace of its own, in which the program keeps its user id: as the
# namespace's root it could write where its tests expect to be refused. If unshare itself is
# stopped (a test time-out), the namespace goes with it.
namespace_options() {
    local variants=()
    [ "$EUID" -eq 0 ] && variants+=("--pid --fork --mount-proc")
    variants+=("--user --map-current-user --pid --fork --mount-proc")
    for variant in "${variants[@]}"; do
        read -ra options <<<"$variant --kill-child"
        if unshare "${options[@]}" /bin/bash -c : 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

if [ "${1:-}" = --probe ]; then
    namespace_options
    exit
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 <program> [arguments...] | --probe" >&2
    exit 2
fi
if namespace_options; then
    exec unshare "${options[@]}" /bin/bash "${BASH_SOURCE[0]}" --inside "$@"
fi
exec "$@"
