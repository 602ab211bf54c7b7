#!/bin/sh
# Runs inside a user and network namespace of its own (unshare -rn). A second network namespace,
# joined to this one by a veth pair, holds the far host's LAN responder at 10.77.0.2; this one is
# 10.77.0.1 and runs a responder of its own, whose answers come from this machine. Then zvn-lanscan
# probes 127.0.0.1 and 10.77.0.255 from this namespace and prints what it found.
#
#   discover_netns.sh <zvn-fakehost> <zvn-lanscan> <far answers> <work folder>
set -eu
fakehost=$1 lanscan=$2 answers=$3 work=$4

ip link set lo up
unshare -n sleep 60 &
peer=$!
tries=0
while [ "$(readlink /proc/$peer/ns/net)" = "$(readlink /proc/$$/ns/net)" ]; do
  tries=$((tries + 1))
  [ $tries -lt 500 ] || { echo "netns: the far namespace never appeared"; exit 3; }
  sleep 0.01
done
ip link add zvn-near type veth peer name zvn-far netns $peer
ip addr add 10.77.0.1/24 brd 10.77.0.255 dev zvn-near
ip link set zvn-near up
nsenter -t $peer -n sh -c 'ip link set lo up &&
  ip addr add 10.77.0.2/24 brd 10.77.0.255 dev zvn-far && ip link set zvn-far up'

nsenter -t $peer -n "$fakehost" --port 0 --id 1111111111 --lan-name "Zeta host" --lan-answers "$answers" \
  >"$work/far.log" 2>&1 </dev/null &
far=$!
"$fakehost" --port 0 --id 7000000007 --lan-name "this machine" --lan-answers good >"$work/near.log" 2>&1 </dev/null &
near=$!
trap 'kill $far $near $peer 2>/dev/null || true' EXIT
tries=0
until grep -q "answering LAN probes" "$work/far.log" && grep -q "answering LAN probes" "$work/near.log"; do
  tries=$((tries + 1))
  [ $tries -lt 1000 ] || { echo "netns: a responder never started"; cat "$work/far.log" "$work/near.log"; exit 3; }
  sleep 0.01
done
# The link must carry a datagram before the scan: a veth end reports carrier a moment after "up".
tries=0
until ip -o link show zvn-near | grep -q "state UP"; do
  tries=$((tries + 1))
  [ $tries -lt 500 ] || { echo "netns: the veth link never came up"; exit 3; }
  sleep 0.01
done
"$lanscan" --targets 127.0.0.1:9152,10.77.0.255:9152
