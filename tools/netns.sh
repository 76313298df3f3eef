#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so
# tests that listen on 127.0.0.1:47930 neither meet nor reach any other
# program on the machine, nor each other: every call makes a new namespace,
# also when called inside one (ctest gives each integration and browser
# suite its own this way, so they run side by side). Root uses a plain
# network namespace; another user a user namespace as well. Where neither is
# allowed, the command runs as is, in the shared one.
#
# Usage: tools/netns.sh command [args...]
#        tools/netns.sh --check   exits 0 when a namespace of its own, and
#                                 another inside it, can be made here
set -euo pipefail
inner='ip link set lo up && exec "$@"'

# The unshare options that make a namespace here, or nothing when none can.
how() {
  if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
    printf '%s' -n
  elif unshare -rn true 2>/dev/null; then
    printf '%s' -rn
  else
    return 1
  fi
}

case ${1:-} in
  --check)
    opt=$(how) || exit 1
    # The nested one is what each suite makes inside the test run's own.
    exec unshare "$opt" bash -c "$inner" bash bash "$0" --check-one >/dev/null 2>&1 ;;
  --check-one)
    opt=$(how) || exit 1
    exec unshare "$opt" ip link set lo up ;;
esac

if opt=$(how); then
  exec unshare "$opt" bash -c "$inner" bash "$@"
fi
echo "netns.sh: no private network namespace here; running in the shared one" >&2
exec "$@"
