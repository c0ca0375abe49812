#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so that servers
# listening on every interface are reachable from nowhere else and fixed ports never collide
# with other runs on the machine. Without root, a user namespace provides the right to do so.
# ZOLMAR_OWN_NETNS tells a test that it may change this network's addresses.
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec env ZOLMAR_OWN_NETNS=1 unshare $flags sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
