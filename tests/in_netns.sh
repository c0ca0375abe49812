#!/bin/sh
# Runs a test program in a network namespace of its own with only loopback up, so that servers
# listening on every interface are reachable from nowhere else and fixed ports never collide
# with other runs on the machine.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
