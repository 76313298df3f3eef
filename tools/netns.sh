#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so
# tests that listen on 127.0.0.1:47930 neither meet nor reach any other
# program on the machine. Root uses a plain network namespace; another user
# a user namespace as well. Where neither is allowed, the command runs as is.
# Usage: tools/netns.sh command [args...]
set -euo pipefail
if [[ "${MV_IN_NETNS:-}" == 1 ]]; then exec "$@"; fi
export MV_IN_NETNS=1
inner='ip link set lo up && exec "$@"'
if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c "$inner" bash "$@"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c "$inner" bash "$@"
fi
echo "netns.sh: no private network namespace here; running in the shared one" >&2
exec "$@"
