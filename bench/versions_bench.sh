#!/usr/bin/env bash
# versions_bench.sh [BUILD_DIR]: what a backup with versions costs, beside restic and borg.
#
# For each tree size (SIZES, default "200M 1G 2G") a home-like tree is laid out (text files
# that deflate about 3:1 and binary files that do not, 4 KiB to 64 MiB, about 40 files a
# folder; the same bytes for the same size every time), then:
#   a simulated week: day 1 the first backup, days 2 to 7 a few edits, two new files and one
#     deleted file each, each day backed up by all three tools; the disk use of each
#     destination after day 7 (du, allocated bytes) is the week's figure;
#   ROUNDS (default 5) one-line edits of one text file of about 512 KiB, each followed by a
#     backup with each tool (the tools take turns first): the median bytes written and wall
#     time of those backups.
# Bytes written are the kernel's write_bytes of the backup process and its children, read
# from /proc/PID/io of the shell that waited for it (a reaped child's I/O is added to its
# parent's); time is the wall time of the whole process; peak RSS from /usr/bin/time.
#
# Tools: `kolvane-cli backup` of a set whose destination is a folder (versions on), `restic
# backup` (repository encrypted, as restic always is; its own compression) and `borg create`
# (unencrypted, compression BORG_COMPRESSION, default lz4 as borg's own default; zstd,3 for a
# closer look at the disk use). restic and borg come from Debian and are installed when
# missing. Caches and configuration of all three live in the scratch folder.
#
# Scratch space: KOLVANE_BENCH_TMP (default /tmp), about 4x the largest size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cli=$(cd "$build/bin" && pwd)/kolvane-cli
sizes=${SIZES:-200M 1G 2G}
rounds=${ROUNDS:-5}
compression=${BORG_COMPRESSION:-lz4}
[ -x "$cli" ] || { echo "no kolvane-cli in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

install_peers() {
  local missing=()
  command -v restic >/dev/null || missing+=(restic)
  command -v borg >/dev/null || missing+=(borgbackup)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "versions_bench: installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}
install_peers

work=$(mktemp -d "${KOLVANE_BENCH_TMP:-/tmp}/kolvane-versions-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOLVANE_CONFIG=$work/config KOLVANE_HOME=$work/sets
export RESTIC_PASSWORD=bench RESTIC_CACHE_DIR=$work/restic-cache RESTIC_PROGRESS_FPS=0
export BORG_BASE_DIR=$work/borg-base BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_RELOCATED_REPO_ACCESS_IS_OK=yes
mkdir -p "$KOLVANE_CONFIG" "$KOLVANE_HOME"

# maketree DIR BYTES: the tree, from a fixed seed.
maketree() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2])
rnd = random.Random(24)
words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10))) for _ in range(6000)]
# 8192 paragraphs of text; a file is paragraphs drawn at random, so no two files share a
# run long enough for a chunking tool to find it twice.
paras = []
for _ in range(8192):
    lines = []
    for _ in range(rnd.randint(4, 16)):
        lines.append(" ".join(rnd.choices(words, k=rnd.randint(5, 14))))
    paras.append(("\n".join(lines) + "\n\n").encode())
def text(n):
    out, size = [], 0
    while size < n:
        p = paras[rnd.randrange(len(paras))]
        out.append(p)
        size += len(p)
    return b"".join(out)[:n]
def binary(n):
    return rnd.randbytes(n)
made, folder, inFolder, index = 0, 0, 0, 0
while made < total:
    r = rnd.random()
    if r < 0.55:
        n, kind = int(rnd.lognormvariate(9.5, 1.2)), "txt"        # about 13 KiB, up to MiBs
    elif r < 0.97:
        n, kind = int(rnd.lognormvariate(11.5, 1.4)), "bin"       # about 100 KiB
    else:
        n, kind = rnd.randint(4 << 20, 64 << 20), "bin"
    n = max(4096, min(n, total - made, 64 << 20))
    if inFolder == 0 or inFolder >= 40:
        folder += 1
        inFolder = 0
        d = os.path.join(root, "dir%03d" % (folder // 20), "sub%04d" % folder)
        os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "file%05d.%s" % (index, kind))
    with open(path, "wb") as f:
        f.write(text(n) if kind == "txt" else binary(n))
    made += n
    inFolder += 1
    index += 1
# The file every one-line edit changes: a text file of 512 KiB.
os.makedirs(os.path.join(root, "docs"), exist_ok=True)
with open(os.path.join(root, "docs", "notes.txt"), "wb") as f:
    f.write(text(512 << 10))
EOF
}

# edit_line FILE ROUND: replaces one line in the middle of FILE, in place.
edit_line() {
  python3 - "$1" "$2" <<'EOF'
import sys
path, r = sys.argv[1], sys.argv[2]
lines = open(path, "rb").read().split(b"\n")
lines[len(lines) // 2] = b"edited in round " + r.encode()
open(path, "wb").write(b"\n".join(lines))
EOF
}

# day_edits TREE DAY: a day's work: three text files edited, two files added, one deleted.
day_edits() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, day = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1000 + day)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
texts = [f for f in files if f.endswith(".txt")]
for path in rnd.sample(texts, 3):
    lines = open(path, "rb").read().split(b"\n")
    lines[rnd.randrange(len(lines))] = b"day %d edit" % day
    open(path, "wb").write(b"\n".join(lines))
new = os.path.join(root, "new", "day%d" % day)
os.makedirs(new, exist_ok=True)
open(os.path.join(new, "report.txt"), "wb").write(b"".join(open(rnd.choice(texts), "rb").read()[:4096] + b"\n" for _ in range(64)))
open(os.path.join(new, "photo.bin"), "wb").write(rnd.randbytes(1 << 20))
os.remove(rnd.choice([f for f in files if "docs" not in f and os.path.exists(f)]))
EOF
}

# run_io OUT CMD...: runs CMD; OUT gets "MILLISECONDS WRITE_BYTES PEAK_KIB".
run_io() {
  local out=$1; shift
  bash -c '
    wb() { local k v; while read -r k v; do [ "$k" = write_bytes: ] && echo "$v"; done </proc/$$/io; }
    out=$1; shift
    b=$(wb); t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$out.rss" "$@" >"$out.log" 2>&1 </dev/null || { cat "$out.log" >&2; exit 1; }
    t1=$(date +%s%N); a=$(wb)
    echo "$(( (t1 - t0) / 1000000 )) $((a - b)) $(cat "$out.rss")" >"$out"' _ "$out" "$@"
}

# backup TOOL OUT NAME: one backup of the tree with TOOL, measured into OUT (NAME names borg's archive).
backup() {
  case $1 in
    kolvane) run_io "$2" "$cli" backup Bench ;;
    restic) run_io "$2" restic -q -r "$work/restic" backup --host bench "$tree" ;;
    borg) run_io "$2" borg create --compression "$compression" "$work/borg::$3" "$tree" ;;
  esac
}
tools=(kolvane restic borg)

median() { sort -n | awk '{a[NR]=$1} END{print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mb() { awk -v b="$1" 'BEGIN{printf "%.2f", b / 1e6}'; }

printf '%-6s %-8s %12s %12s %10s %10s %12s %10s\n' size tool "first MB" "first s" "edit MB" "edit s" "edit RSS KiB" "week MB"
for size in $sizes; do
  bytes=$(numfmt --from=iec "$size")
  tree=$work/tree-$size
  rm -rf "$work/kolvane" "$work/restic" "$work/borg" "$work/restic-cache" "$work/borg-base" "$KOLVANE_HOME"
  mkdir -p "$work/kolvane" "$KOLVANE_HOME" "$work/m"
  maketree "$tree" "$bytes"
  "$cli" -q set new Bench --to "$work/kolvane" "$tree" >/dev/null
  restic -q init -r "$work/restic" >/dev/null
  borg init --encryption=none "$work/borg"

  # The week: day 1 is the first backup of each tool.
  for day in 1 2 3 4 5 6 7; do
    [ "$day" -gt 1 ] && day_edits "$tree" "$day"
    for t in "${tools[@]}"; do backup "$t" "$work/m/$t-day$day" "day$day"; done
  done
  declare -A week
  week[kolvane]=$(du -sB1 "$work/kolvane" | cut -f1)
  week[restic]=$(du -sB1 "$work/restic" | cut -f1)
  week[borg]=$(du -sB1 "$work/borg" | cut -f1)

  # One-line edits, the tools taking turns first.
  for r in $(seq 1 "$rounds"); do
    edit_line "$tree/docs/notes.txt" "$r"
    for k in 0 1 2; do
      t=${tools[$(((r + k) % 3))]}
      backup "$t" "$work/m/$t-edit$r" "edit$r"
    done
  done
  for t in "${tools[@]}"; do
    read -r fms fwb _ <"$work/m/$t-day1"
    ems=$(for r in $(seq 1 "$rounds"); do cut -d' ' -f1 "$work/m/$t-edit$r"; done | median)
    ewb=$(for r in $(seq 1 "$rounds"); do cut -d' ' -f2 "$work/m/$t-edit$r"; done | median)
    rss=$(for r in $(seq 1 "$rounds"); do cut -d' ' -f3 "$work/m/$t-edit$r"; done | median)
    printf '%-6s %-8s %12s %12s %10s %10s %12s %10s\n' "$size" "$t" "$(mb "$fwb")" \
      "$(awk -v m="$fms" 'BEGIN{printf "%.2f", m / 1000}')" "$(mb "$ewb")" \
      "$(awk -v m="$ems" 'BEGIN{printf "%.3f", m / 1000}')" "$rss" "$(mb "${week[$t]}")"
  done
  rm -rf "$tree"
done
echo "first: the first backup; edit: medians of $rounds backups after a one-line edit; week: disk use after 7 daily runs."
echo "borg compression: $compression; restic: its repository default (encrypted, compressed)."
