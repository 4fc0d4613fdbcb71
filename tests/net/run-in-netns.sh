#!/usr/bin/env bash
# Runs a network test program in a network namespace of its own, so that its
# veth pairs and frames never touch a real interface, and in a mount namespace
# of its own (mounts private), so that a test may mount a small file system
# that no one else sees. Without root the program runs as it is and its wire
# tests skip (QVR_TEST_NETNS stays unset).
if [ "$(id -u)" -eq 0 ] && unshare --net --mount true 2>/dev/null; then
  export QVR_TEST_NETNS=1
  exec unshare --net --mount -- "$@"
fi
exec "$@"
