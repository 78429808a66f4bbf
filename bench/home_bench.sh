#!/usr/bin/env bash
# A first backup of a home folder beside borg, restic and Info-ZIP zip, on a tree this script
# makes: source and document trees, one folder of 18,500 small files (like man/man1), and
# random "videos" of 5 to 50 MB. Then the small-file and one-entry rows of the same story.
#   bench/home_bench.sh [BUILD_DIR] [VIDEO_MB]     (defaults: build, 600)
# Every figure is the median of RUNS (3) whole-process runs taken in turn, peer after peer,
# with the bytes the run wrote to disk (/proc/PID/io write_bytes of the process and its
# children). borgbackup, restic, zip and 7zip are installed from Debian when missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
video_mb=${2:-600}
runs=${RUNS:-3}
cli=$build/bin/kolvane-cli
[ -x "$cli" ] || { echo "no $cli: build first (./kolvane build)" >&2; exit 2; }
need=()
for p in borgbackup:borg restic:restic zip:zip unzip:unzip 7zip:7zz time:/usr/bin/time; do
  command -v "${p#*:}" >/dev/null || need+=("${p%%:*}")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi
work=$(mktemp -d "${KOLVANE_BENCH_TMP:-/tmp}/kolvane-home-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOLVANE_CONFIG=$work/config KOLVANE_HOME=$work/sets RESTIC_PASSWORD=bench BORG_PASSPHRASE=
export BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_RELOCATED_REPO_ACCESS_IS_OK=yes
mkdir -p "$KOLVANE_CONFIG" "$KOLVANE_HOME"
threads=$(nproc)

# The home folder.
home=$work/home
mkdir -p "$home/src" "$home/docs" "$home/man1" "$home/videos"
cp -r /usr/include "$home/src/include" 2>/dev/null || true
cp -r /usr/share/doc "$home/docs/doc" 2>/dev/null || true
python3 - "$home/man1" <<'PY'
import os, random, sys
r = random.Random(1)
words = "the of and a to in is you that it he was for on are as with his they at be this".split()
for i in range(18500):
    with open(os.path.join(sys.argv[1], f"page{i:05d}.1"), "w") as f:
        f.write(".TH PAGE 1\n" + " ".join(r.choice(words) for _ in range(r.randint(40, 400))) + "\n")
PY
left=$video_mb i=0
while [ "$left" -gt 0 ]; do
  n=$(( 5 + (i * 17) % 46 )); [ "$n" -gt "$left" ] && n=$left
  head -c $((n << 20)) /dev/urandom > "$home/videos/clip$i.mp4"
  left=$((left - n)); i=$((i + 1))
done
files=$(find "$home" -type f | wc -l)
bytes=$(du -sb "$home" | cut -f1)
echo "home folder: $files files, $((bytes >> 20)) MiB; $threads cores; medians of $runs runs"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# run NAME PREP CMD...: PREP (a shell line) before each run, then CMD timed; appends
# "wall written_bytes" to $work/NAME.
run() {
  local name=$1 prep=$2; shift 2
  bash -c "$prep"
  /usr/bin/time -f %e -o "$work/time" bash -c '"$@" >/dev/null 2>"'"$work"'/err" </dev/null; s=$?; grep ^write_bytes /proc/$$/io | cut -d" " -f2 >"'"$work"'/io"; exit $s' _ "$@" ||
    { echo "$name failed:" >&2; tail -5 "$work/err" >&2; }
  echo "$(tail -1 "$work/time") $(cat "$work/io")" >> "$work/r.$name"
}
report() {  # NAME LABEL
  local t w
  t=$(cut -d" " -f1 "$work/r.$1" | median); w=$(cut -d" " -f2 "$work/r.$1" | median)
  printf '%-34s %8.2f s %10.1f MB written\n' "$2" "$t" "$(echo "$w" | awk '{print $1/1e6}')"
}

"$cli" set new Home --to "$work/dest" "$home" >/dev/null 2>&1 || { mkdir -p "$work/dest"; "$cli" set new Home --to "$work/dest" "$home" >/dev/null; }
for _ in $(seq "$runs"); do
  # --new: each run starts the archive afresh in the emptied folder (else: "Backup Disk Not Found").
  run kolvane "rm -rf '$work/dest'/*" "$cli" backup Home --new
  run borg "rm -rf '$work/borg'; borg init --encryption=none '$work/borg' >/dev/null 2>&1" borg create "$work/borg::first" "$home"
  run restic "rm -rf '$work/restic'; restic -q init --repo '$work/restic' >/dev/null" restic -q --repo "$work/restic" backup "$home"
  run zip "rm -f '$work/z.zip'" zip -q -r "$work/z.zip" "$home"
done
echo "first backup of the home folder"
report kolvane "  kolvane-cli backup (all cores)"
report borg "  borg create (lz4)"
report restic "  restic backup"
report zip "  zip -r (Info-ZIP, one thread)"
echo "  archive sizes: kolvane $(du -sb "$work/dest" | cut -f1) B, borg repo $(du -sb "$work/borg" | cut -f1) B, zip $(stat -c %s "$work/z.zip") B"

# 60,000 files of 1 KiB: every core against 7-Zip's and Info-ZIP's one thread.
small=$work/small
mkdir -p "$small"
python3 - "$small" <<'PY'
import os, random, sys
r = random.Random(2)
for d in range(60):
    os.makedirs(os.path.join(sys.argv[1], f"d{d:02d}"))
    for i in range(1000):
        with open(os.path.join(sys.argv[1], f"d{d:02d}", f"f{i:04d}.txt"), "w") as f:
            f.write("".join(r.choice("abcdefghij klmnop\n") for _ in range(1024)))
PY
for _ in $(seq "$runs"); do
  run k_small "rm -f '$work/s.zip'" bash -c "cd '$small' && '$cli' zip -q -r -j $threads '$work/s.zip' ."
  run z_small "rm -f '$work/s2.zip'" bash -c "cd '$small' && zip -q -r '$work/s2.zip' ."
  run 7_small "rm -f '$work/s3.zip'" bash -c "cd '$small' && 7zz a -bd -tzip -mmt=$threads '$work/s3.zip' . >/dev/null"
  run k_small0 "rm -f '$work/s0.zip'" bash -c "cd '$small' && '$cli' zip -q -0 -r '$work/s0.zip' ."
  run z_small0 "rm -f '$work/s02.zip'" bash -c "cd '$small' && zip -q -0 -r '$work/s02.zip' ."
done
echo "zip of 60,000 files of 1 KiB"
report k_small "  kolvane-cli zip -j $threads"
report z_small "  zip -r (one thread)"
report 7_small "  7zz a -tzip -mmt=$threads"
report k_small0 "  kolvane-cli zip -0 (stored)"
report z_small0 "  zip -0 (stored)"
rm -f "$work/s1.zip"; (cd "$small" && "$cli" zip -q -r -j 1 "$work/s1.zip" .)
cmp -s "$work/s1.zip" "$work/s.zip" && echo "  (-j 1 and -j $threads archives are byte-identical)" ||
  echo "  (-j 1 and -j $threads archives DIFFER)"

# One entry of a 60,000-entry archive: restore, test and list of one name.
one=d31/f0500.txt
for _ in $(seq "$runs"); do
  run k_one "rm -rf '$work/x'; mkdir -p '$work/x'" "$cli" unzip "$work/s.zip" -d "$work/x" "$one"
  run u_one "rm -rf '$work/x'; mkdir -p '$work/x'" unzip -q "$work/s.zip" -d "$work/x" "$one"
  run k_test "" "$cli" test "$work/s.zip"
  run u_test "" unzip -tq "$work/s.zip"
done
echo "one entry of 60,000, and a test of all"
report k_one "  kolvane-cli unzip ARCHIVE ONE"
report u_one "  unzip ARCHIVE ONE"
report k_test "  kolvane-cli test (60,000 entries)"
report u_test "  unzip -tq (60,000 entries)"

# System calls per file (strace -c -f), where strace is there.
if command -v strace >/dev/null; then
  calls() {  # the total number of system calls of a command and its children, per file
    strace -c -f -o "$work/sc" "$@" >/dev/null 2>&1 </dev/null || true
    awk '$NF == "total" {print int($4 / 60000)}' "$work/sc"
  }
  rm -f "$work/c1.zip" "$work/c2.zip"
  kz=$(cd "$small" && calls "$cli" zip -q -r "$work/c1.zip" .)
  iz=$(cd "$small" && calls zip -q -r "$work/c2.zip" .)
  kt=$(calls "$cli" test "$work/c1.zip")
  it=$(calls unzip -tq "$work/c1.zip")
  rm -rf "$work/x1" "$work/x2"; mkdir -p "$work/x1" "$work/x2"
  kx=$(calls "$cli" unzip "$work/c1.zip" -d "$work/x1")
  ix=$(calls unzip -q "$work/c1.zip" -d "$work/x2")
  echo "system calls per file (60,000 files of 1 KiB)"
  printf '  zip      kolvane-cli %4s   Info-ZIP zip %4s
' "$kz" "$iz"
  printf '  test     kolvane-cli %4s   unzip -t     %4s
' "$kt" "$it"
  printf '  extract  kolvane-cli %4s   unzip        %4s
' "$kx" "$ix"
fi
