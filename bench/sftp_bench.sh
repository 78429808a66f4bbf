#!/usr/bin/env bash
# Transfers to and from an OpenSSH server on 127.0.0.1: Kolvane's remote layer (pipelined SFTP
# reads and writes) beside OpenSSH's own sftp and scp and a local copy, on one random file.
#   bench/sftp_bench.sh [BUILD_DIR] [MIB]     (defaults: build, 256)
# Prints the median wall time of 5 runs of each, and MB/s. Needs openssh-server.
set -euo pipefail
build=${1:-build}
mib=${2:-256}
tool=$(cd "$build/bench" && pwd)/bench_sftp_copy
[ -x "$tool" ] || { echo "no $tool: build first (./kolvane build)" >&2; exit 2; }
work=$(mktemp -d "${KOLVANE_BENCH_TMP:-/tmp}/kolvane-sftp-bench.XXXXXX")
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME/.ssh" "$work/remote"
ssh-keygen -q -t ed25519 -N '' -f "$HOME/.ssh/id_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
cp "$HOME/.ssh/id_ed25519.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PermitRootLogin yes
UsePAM no
PasswordAuthentication no
Subsystem sftp internal-sftp
CFG
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" & pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
ssh-keyscan -p "$port" 127.0.0.1 2>/dev/null > "$HOME/.ssh/known_hosts"
head -c $((mib << 20)) /dev/urandom > "$work/data.bin"
url="sftp://127.0.0.1:$port$work/remote/data.bin"
# OpenSSH reads ~ from the password database, not $HOME: name its files.
sshopt=(-q -F /dev/null -o BatchMode=yes -o UserKnownHostsFile="$HOME/.ssh/known_hosts" -i "$HOME/.ssh/id_ed25519" -P "$port")

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() {  # NAME COMMAND...: the median of 5 wall times
  local name=$1 t; shift
  for _ in 1 2 3 4 5; do
    rm -f "$work/remote/data.bin" "$work/back.bin"
    [ "${name#get}" != "$name" ] && cp "$work/data.bin" "$work/remote/data.bin"
    /usr/bin/time -o "$work/time" -f %e "$@" >/dev/null 2>&1 || { echo "$name failed" >&2; cat "$work/time" >&2; }
    tail -1 "$work/time"
  done | median | awk -v n="$name" -v m="$mib" '{ printf "%-26s %6.2f s  %7.1f MB/s\n", n, $1, m * 1.048576 / ($1 > 0 ? $1 : 0.01) }'
}
echo "$mib MiB over ssh to 127.0.0.1 (medians of 5)"
timed "put  kolvane (remote layer)" "$tool" put "$work/data.bin" "$url"
echo "put $work/data.bin $work/remote/data.bin" > "$work/put.batch"
echo "get $work/remote/data.bin $work/back.bin" > "$work/get.batch"
timed "put  sftp (OpenSSH)" sftp "${sshopt[@]}" -b "$work/put.batch" "127.0.0.1"
timed "put  scp (OpenSSH)" scp "${sshopt[@]}" "$work/data.bin" "127.0.0.1:$work/remote/data.bin"
timed "put  cp (local folder)" cp "$work/data.bin" "$work/remote/data.bin"
timed "get  kolvane (remote layer)" "$tool" get "$url" "$work/back.bin"
timed "get  sftp (OpenSSH)" sftp "${sshopt[@]}" -b "$work/get.batch" "127.0.0.1"
cmp "$work/data.bin" "$work/back.bin" && echo "(the last copy back is byte-identical)"
