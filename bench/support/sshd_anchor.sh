# The OpenSSH anchor of the reference scripts (scp, sshfs, ssh -L beside our own figures): a
# private sshd on a loopback port with throw-away keys and a config of its own, a ControlMaster
# connection opened once so that no figure holds a handshake, and AES-256-GCM on both ends (the
# cipher our links seal with). Sourced, not run; nothing here touches the machine's own sshd or
# ~/.ssh.
#
#   source "$here/../support/sshd_anchor.sh"
#   anchor_install sshfs || exit 0            # openssh-server and -client, and sshfs when asked
#   anchor_start "$work/anchor" || exit 0      # sshd + master; ANCHOR_PORT, ANCHOR_REMOTE
#   trap anchor_stop EXIT                      # or call it from the caller's own cleanup
#   anchor_pinned scp "${ANCHOR_SCP[@]}" big.bin "$ANCHOR_REMOTE:/tmp/x"
#   anchor_pinned "${ours[@]}" --once down     # ours on the same cores
#
# Cores: sshd (and every session it forks), the master connection and whatever runs through
# anchor_pinned share the cores of ZVN_BENCH_CPUS (a taskset list; two cores by default, the
# last two of the machine; "all" pins nothing), so both sides get the same CPU whatever else the
# machine runs. Every failure says why on standard output with the prefix "reference:" and
# returns non-zero; the caller decides whether its figures can go on without the anchor.
#
# Stopping: the master by its control socket ("ssh -O exit") and then by its pid; sshd by the
# pid this script started it with. Nothing is killed by name.

ANCHOR_PORT=""
ANCHOR_REMOTE=""
ANCHOR_DIR=""
ANCHOR_SSHD_PID=""
ANCHOR_MASTER_PID=""
ANCHOR_SSH=()   # options for ssh and sshfs's ssh_command (with -p)
ANCHOR_SCP=()   # options for scp (with -P)

anchor_say() { echo "reference: $*"; }

# The taskset core list both sides run on, or "" for none.
anchor_cpus() {
  local cpus="${ZVN_BENCH_CPUS:-}"
  if [ "$cpus" = all ]; then echo ""; return; fi
  if [ -z "$cpus" ]; then
    local n
    n=$(nproc 2>/dev/null || echo 1)
    if [ "$n" -ge 4 ]; then cpus="$((n - 2)),$((n - 1))"; else cpus=""; fi
  fi
  echo "$cpus"
}

# The words that put a command on the anchor's cores (none without taskset or cores); taskset
# runs the command in its own process, so $! of "${pin[@]}" cmd & is the command's pid.
anchor_pin_words() {
  local cpus
  cpus=$(anchor_cpus)
  if [ -n "$cpus" ] && command -v taskset >/dev/null; then echo "taskset -c $cpus"; fi
}

# anchor_pinned CMD...: runs CMD on the anchor's cores.
anchor_pinned() {
  local pin
  read -ra pin <<<"$(anchor_pin_words)"
  "${pin[@]}" "$@"
}

# A line that says where and under what load the figures were taken.
anchor_conditions() {
  local cpus
  cpus=$(anchor_cpus)
  echo "reference: conditions: cores ${cpus:-all} for both sides; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# anchor_install [sshfs]: the Debian packages of the anchor, installed only when missing.
anchor_install() {
  local want=(openssh-server openssh-client) missing=() pkg
  [ "${1:-}" = sshfs ] && want+=(sshfs)
  for pkg in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "reference: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # sshfs brings fuse3, which replaces the fuse package: our drive keeps working on either
  # (scripts/packages.txt takes whichever is there).
  if ! { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    anchor_say "could not install ${missing[*]}"
    return 1
  fi
}

# anchor_start DIR: keys, config and sshd under DIR (made here, left for the caller to remove),
# then the master connection. Tries up to ten random ports.
anchor_start() {
  ANCHOR_DIR="$1"
  mkdir -p "$ANCHOR_DIR"
  chmod 700 "$ANCHOR_DIR"
  rm -f "$ANCHOR_DIR/host_key" "$ANCHOR_DIR/user_key" "$ANCHOR_DIR"/*.pub
  ssh-keygen -q -t ed25519 -N "" -f "$ANCHOR_DIR/host_key" || { anchor_say "ssh-keygen failed"; return 1; }
  ssh-keygen -q -t ed25519 -N "" -f "$ANCHOR_DIR/user_key" || { anchor_say "ssh-keygen failed"; return 1; }
  cp "$ANCHOR_DIR/user_key.pub" "$ANCHOR_DIR/authorized_keys"
  [ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd  # sshd's privilege-separation folder
  local user try sshd
  user="$(id -un)"
  sshd="$(command -v sshd || echo /usr/sbin/sshd)"
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    try=$((20000 + RANDOM % 30000))
    cat >"$ANCHOR_DIR/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $try
HostKey $ANCHOR_DIR/host_key
AuthorizedKeysFile $ANCHOR_DIR/authorized_keys
PidFile $ANCHOR_DIR/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
AllowTcpForwarding yes
Subsystem sftp internal-sftp
Ciphers aes256-gcm@openssh.com
EOF
    local pin
    read -ra pin <<<"$(anchor_pin_words)"
    "${pin[@]}" "$sshd" -D -e -f "$ANCHOR_DIR/sshd_config" 2>"$ANCHOR_DIR/sshd.log" &
    ANCHOR_SSHD_PID=$!
    local waited
    for waited in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$ANCHOR_SSHD_PID" 2>/dev/null || break
      grep -q "Server listening" "$ANCHOR_DIR/sshd.log" 2>/dev/null && break
      sleep 0.1
    done
    if kill -0 "$ANCHOR_SSHD_PID" 2>/dev/null; then
      ANCHOR_PORT=$try
      break
    fi
    wait "$ANCHOR_SSHD_PID" 2>/dev/null
    ANCHOR_SSHD_PID=""
  done
  if [ -z "$ANCHOR_PORT" ]; then
    anchor_say "the private sshd did not start"
    sed 's/^/  sshd: /' "$ANCHOR_DIR/sshd.log" | tail -5
    return 1
  fi
  ANCHOR_REMOTE="$user@127.0.0.1"
  local common=(-F /dev/null -i "$ANCHOR_DIR/user_key" -o UserKnownHostsFile="$ANCHOR_DIR/known_hosts"
    -o StrictHostKeyChecking=no -o LogLevel=ERROR -o BatchMode=yes -o Compression=no
    -o ControlPath="$ANCHOR_DIR/cm" -c aes256-gcm@openssh.com)
  # ssh takes the first value given for an option: ControlMaster stays unset here (no) for the
  # clients, which then use the master's socket, and is set only on the master's command line.
  ANCHOR_SSH=("${common[@]}" -p "$ANCHOR_PORT")
  ANCHOR_SCP=("${common[@]}" -P "$ANCHOR_PORT")
  if ! anchor_pinned ssh "${ANCHOR_SSH[@]}" -o ControlMaster=yes -o ControlPersist=yes -fN "$ANCHOR_REMOTE"; then
    anchor_say "ssh to the private sshd failed"
    anchor_stop
    return 1
  fi
  ANCHOR_MASTER_PID=$(ssh -F /dev/null -o ControlPath="$ANCHOR_DIR/cm" -O check x 2>&1 | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  if [ -z "$ANCHOR_MASTER_PID" ]; then
    anchor_say "the master connection is not there"
    anchor_stop
    return 1
  fi
  return 0
}

# anchor_sshfs MOUNTPOINT REMOTE_FOLDER [sshfs options...]: sshfs over the master connection, as
# a person mounts it (sshfs's own defaults), on the anchor's cores.
anchor_sshfs() {
  local mountpoint="$1" folder="$2"
  shift 2
  anchor_pinned sshfs "$ANCHOR_REMOTE:$folder" "$mountpoint" -o ssh_command="ssh ${ANCHOR_SSH[*]}" "$@"
}

anchor_stop() {
  if [ -n "$ANCHOR_DIR" ] && [ -S "$ANCHOR_DIR/cm" ]; then
    ssh -F /dev/null -o ControlPath="$ANCHOR_DIR/cm" -O exit x >/dev/null 2>&1 || true
  fi
  if [ -n "$ANCHOR_MASTER_PID" ]; then kill "$ANCHOR_MASTER_PID" 2>/dev/null || true; fi
  if [ -n "$ANCHOR_SSHD_PID" ]; then
    kill "$ANCHOR_SSHD_PID" 2>/dev/null || true
    wait "$ANCHOR_SSHD_PID" 2>/dev/null || true
  fi
  ANCHOR_MASTER_PID=""
  ANCHOR_SSHD_PID=""
}

# [SECTION] Figures

anchor_now() { date +%s.%N; }
# The median of the numbers on standard input, one a line.
anchor_median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# anchor_seconds CMD...: runs CMD and prints the seconds it took (nothing, and CMD's status, on failure).
anchor_seconds() {
  local start status
  start=$(anchor_now)
  "$@" || { status=$?; return "$status"; }
  awk -v s="$(anchor_now)" -v t="$start" 'BEGIN { printf "%.6f\n", s - t }'
}
