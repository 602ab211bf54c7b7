#!/usr/bin/env bash
# The viewer program opens its window: started under the display given (or Xvfb), it logs its
# first configuration event to QVR_WINLOG within the time limit (in a home folder of its own).
# The program is then stopped.
set -euo pipefail
viewer="$1"
home="$(mktemp -d)"
log="$home/winlog"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config"
HOME="$home" XDG_CONFIG_HOME="$home/config" TMPDIR="$home" QVR_WINLOG="$log" "$viewer" &
pid=$!
for _ in $(seq 1 300); do
  if grep -qE "^[0-9]+ mode=[a-z]+ size=[0-9]+x[0-9]+$" "$log" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "window opened: $(head -1 "$log")"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the viewer ended before opening its window" >&2
    exit 1
  fi
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
echo "no window within 30 s" >&2
exit 1
