#!/usr/bin/env bash
# Reference figures for zvn_bench_files from the same run on the same machine, on the same files:
#   - sha256sum over the large file and openssl speed -evp aes-256-gcm on 128 KiB pieces: the
#     floors of a verified, sealed transfer (each byte of ours is hashed and sealed once per side);
#   - scp -c aes256-gcm@openssh.com to a private sshd on loopback that this script starts (key
#     authentication with a throwaway key, everything in a temporary folder), over a connection
#     opened first (ControlMaster), so neither side's figure holds a key exchange: the large file
#     up and down (goal: ours ≥ 2 × scp's MiB/s both ways) and the small files with scp -r (goal:
#     ours ≥ scp's files per second both ways).
# Runs of zvn_bench_files --once and of scp take turns, five each; each figure is their median.
# openssh-server is installed here, and only here, when missing; the build and CI never need it.
# ZVN_BENCH_FILES_ROUNDS, _SIZE_MIB and _FILES change the rounds, the large file's size and the
# small files' count.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rounds="${ZVN_BENCH_FILES_ROUNDS:-5}"
sizeMiB="${ZVN_BENCH_FILES_SIZE_MIB:-256}"
files="${ZVN_BENCH_FILES_FILES:-2000}"
work="$(mktemp -d)"
sshdPid=""
cleanup() {
  if [ -S "$work/cm" ]; then ssh -F /dev/null -o ControlPath="$work/cm" -O exit x 2>/dev/null || true; fi
  if [ -n "$sshdPid" ]; then kill "$sshdPid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench=("$here/zvn_bench_files" --work "$work/data" --size-mib "$sizeMiB" --files "$files")
"${bench[@]}" --prepare
big="$work/data/src/big.bin"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The floors.
cat "$big" >/dev/null  # in the page cache, as for every run below
start=$(now)
sha256sum "$big" >/dev/null
awk -v s="$(now)" -v t="$start" -v m="$sizeMiB" \
  'BEGIN { printf "reference: sha256sum of %d MiB: %.1f MiB/s\n", m, m / (s - t) }'
if command -v openssl >/dev/null; then
  rate=$(openssl speed -evp aes-256-gcm -bytes 131072 -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  [ -n "$rate" ] && awk -v r="$rate" 'BEGIN { printf "reference: openssl speed -evp aes-256-gcm, 131072 bytes: %.1f MiB/s\n", r / 1048576 }'
fi

# A private sshd on loopback.
if [ ! -x /usr/sbin/sshd ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "reference: installing openssh-server" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq --no-install-recommends openssh-server >/dev/null; }; then
    echo "reference: could not install openssh-server; no scp figures"
    exit 0
  fi
fi
mkdir -p "$work/ssh"
ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/user_key"
cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
user="$(id -un)"
port=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
  try=$((20000 + RANDOM % 30000))
  cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $try
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
Ciphers aes256-gcm@openssh.com
EOF
  /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
  sshdPid=$!
  sleep 0.5
  if kill -0 "$sshdPid" 2>/dev/null; then
    port=$try
    break
  fi
  sshdPid=""
done
if [ -z "$port" ]; then
  echo "reference: the private sshd did not start; no scp figures"
  sed 's/^/  sshd: /' "$work/ssh/sshd.log" | tail -5
  exit 0
fi
sshOptions=(-F /dev/null -i "$work/ssh/user_key" -o UserKnownHostsFile="$work/ssh/known_hosts"
  -o StrictHostKeyChecking=no -o LogLevel=ERROR -o BatchMode=yes -o Compression=no -o ControlPath="$work/cm" -c aes256-gcm@openssh.com)
if ! ssh "${sshOptions[@]}" -o ControlMaster=yes -o ControlPersist=yes -fN -p "$port" "$user@127.0.0.1"; then
  echo "reference: ssh to the private sshd failed; no scp figures"
  exit 0
fi
remote="$user@127.0.0.1"
scpRun() { scp -q "${sshOptions[@]}" -o ControlMaster=no -P "$port" "$@"; }

mkdir -p "$work/scp"
scpOnce() {
  case "$1" in
    up) rm -f "$work/scp/big.up"; scpRun "$big" "$remote:$work/scp/big.up" ;;
    down) rm -f "$work/scp/big.down"; scpRun "$remote:$work/data/host/big.bin" "$work/scp/big.down" ;;
    many-up) rm -rf "$work/scp/many-up"; scpRun -r "$work/data/src/many" "$remote:$work/scp/many-up" ;;
    many-down) rm -rf "$work/scp/many-down"; scpRun -r "$remote:$work/data/host/many" "$work/scp/many-down" ;;
  esac
}

for kind in up down many-up many-down; do : >"$work/ours.$kind"; : >"$work/scp.$kind"; done
for round in $(seq "$rounds"); do
  for kind in up down many-up many-down; do
    if ! line=$("${bench[@]}" --once "$kind"); then
      echo "reference: zvn_bench_files --once $kind failed in round $round"
      exit 0
    fi
    echo "$line" | awk '{ print $2 }' >>"$work/ours.$kind"
    sync
    start=$(now)
    if ! scpOnce "$kind"; then
      echo "reference: scp $kind failed in round $round"
      exit 0
    fi
    awk -v s="$(now)" -v t="$start" 'BEGIN { print s - t }' >>"$work/scp.$kind"
    sync
  done
done
if ! cmp -s "$big" "$work/scp/big.down" || [ "$(ls "$work/scp/many-down" | wc -l)" -ne "$files" ]; then
  echo "reference: scp's copies differ from the sources"
fi

for kind in up down many-up many-down; do
  ours=$(median <"$work/ours.$kind")
  theirs=$(median <"$work/scp.$kind")
  case "$kind" in
    up | down)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v m="$sizeMiB" -v n="$rounds" 'BEGIN {
        printf "reference: %-9s ours %.1f MiB/s, scp -c aes256-gcm %.1f MiB/s: %.2f x (goal >= 2), median of %d taking turns\n",
          k, m / o, m / t, t / o, n }' ;;
    *)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v f="$files" -v n="$rounds" 'BEGIN {
        printf "reference: %-9s ours %.0f files/s, scp -r %.0f files/s: %.2f x (goal >= 1), median of %d taking turns\n",
          k, f / o, f / t, t / o, n }' ;;
  esac
done
