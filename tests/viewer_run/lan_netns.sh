#!/bin/sh
# Runs inside a user and network namespace of its own (unshare -rn) and becomes the viewer there.
# A second network namespace, joined to this one by a veth pair, holds a fake host answering LAN
# probes as "Zeta host" at 10.77.0.2; this one is 10.77.0.1, with no other way out. Once the far
# host answers probes and the link is up, the script execs the viewer command (same process, so
# the run finds the viewer's window by this process's id). Every helper lives at most 240 s and
# holds none of the run's output open.
#
#   lan_netns.sh <zvn-fakehost> <work folder> VIEWER [ARGS...]
set -eu
fakehost=$1 work=$2
shift 2

ip link set lo up
unshare -n sleep 240 >/dev/null 2>&1 </dev/null &
peer=$!
tries=0
while [ "$(readlink /proc/$peer/ns/net)" = "$(readlink /proc/$$/ns/net)" ]; do
  tries=$((tries + 1))
  [ $tries -lt 500 ] || { echo "lan netns: the far namespace never appeared" >&2; exit 3; }
  sleep 0.01
done
ip link add zvn-near type veth peer name zvn-far netns $peer
ip addr add 10.77.0.1/24 brd 10.77.0.255 dev zvn-near
ip link set zvn-near up
nsenter -t $peer -n sh -c 'ip link set lo up &&
  ip addr add 10.77.0.2/24 brd 10.77.0.255 dev zvn-far && ip link set zvn-far up'

nsenter -t $peer -n timeout 240 "$fakehost" --port 0 --id 1111111111 --lan-name "Zeta host" --lan-answers good \
  >"$work/far.log" 2>&1 </dev/null &
tries=0
until grep -q "answering LAN probes" "$work/far.log"; do
  tries=$((tries + 1))
  [ $tries -lt 1000 ] || { echo "lan netns: the far host never answered probes" >&2; cat "$work/far.log" >&2; exit 3; }
  sleep 0.01
done
tries=0
until ip -o link show zvn-near | grep -q "state UP"; do
  tries=$((tries + 1))
  [ $tries -lt 500 ] || { echo "lan netns: the veth link never came up" >&2; exit 3; }
  sleep 0.01
done
exec "$@"
