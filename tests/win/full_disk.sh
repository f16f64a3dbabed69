#!/bin/sh
# A disk that fills up for the support log's test:
#   full_disk.sh start DIR   a tmpfs of 8 KiB at DIR
#   full_disk.sh stop DIR    unmounts it
# Only where the run has a mount namespace of its own (`ip netns exec` gives
# one, and the Wine session started in it sees the mount) and may mount: the
# machine's own mounts are never touched. Elsewhere DIR is not made and the
# test says why it did not run.
set -eu
cmd=$1
dir=$2
own_namespace() {
  [ "$(id -u)" = 0 ] && [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ]
}
case "$cmd" in
start)
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
  rm -rf "$dir"
  own_namespace || exit 0
  mkdir -p "$dir"
  mount -t tmpfs -o size=8k,mode=0777 qiro-full-disk "$dir" || rm -rf "$dir"
  ;;
stop)
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
  rm -rf "$dir"
  ;;
esac
