#!/usr/bin/env bash
# The viewer program opens its window: started under the display given (or Xvfb), it logs its
# first configuration event to QVR_WINLOG within the time limit. The program is then stopped.
set -euo pipefail
viewer="$1"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
QVR_WINLOG="$log" "$viewer" &
pid=$!
for _ in $(seq 1 300); do
  if grep -q "mode=windowed size=1040x680" "$log" 2>/dev/null; then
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
