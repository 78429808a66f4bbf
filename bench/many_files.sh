#!/usr/bin/env bash
# many_files.sh [BUILD_DIR]: time and memory per entry as folders and archives grow, beside
# Info-ZIP, in one table.
#
# 1. One folder of N tiny files (N = 1,000, 16,000, 20,000 and 65,534; FOLDER_COUNTS overrides),
#    zipped by Info-ZIP `zip`, then listed, tested and extracted into an empty folder by
#    kolvane-cli and by `unzip`.
# 2. An archive of N entries (N = 6,006, 15,015, 30,030 and 60,060; ARCHIVE_COUNTS overrides):
#    a tree of folders of 1,001 files of 1 KiB each, zipped by `kolvane-cli zip -r` and by
#    `zip -r`, then listed, tested and extracted by both.
#
# Each row: wall time (best of 3), microseconds per entry, Kolvane's time over Info-ZIP's,
# peak memory (/usr/bin/time) and Kolvane's peak memory per entry. Time per entry that grows
# with N shows a path that is not linear. KOLVANE_BENCH_TMP puts the scratch folder elsewhere
# than /tmp (e.g. /dev/shm, to leave the disk's write-back out of the figures).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" many "${1:-}"
read -r -a folder_counts <<<"${FOLDER_COUNTS:-1000 16000 20000 65534}"
read -r -a archive_counts <<<"${ARCHIVE_COUNTS:-6006 15015 30030 60060}"

printf '%-7s %-8s %-8s %9s %9s %9s %9s %7s %9s %9s %7s\n' case entries task kolvane_s infozip_s \
  kol_us/e inf_us/e ratio kol_KiB inf_KiB kol_B/e

# row CASE N TASK KOLVANE_MEASURE INFOZIP_MEASURE
row() {
  read -r _ ks km <<<"$4"
  read -r _ us um <<<"$5"
  awk -v c="$1" -v n="$2" -v t="$3" -v ks="$ks" -v us="$us" -v km="$km" -v um="$um" 'BEGIN{
    printf "%-7s %-8d %-8s %9.2f %9.2f %9.1f %9.1f %7.2f %9d %9d %7.0f\n", c, n, t, ks, us, ks*1e6/n, us*1e6/n,
      ks/(us>0?us:0.001), km, um, km*1024/n}'
}

# read_tasks CASE N ZIP: list, test and extract of ZIP by both.
read_tasks() {
  local k u
  k=$(measure kolvane-list "$cli" list "$3"); u=$(measure unzip-l unzip -l "$3"); row "$1" "$2" list "$k" "$u"
  k=$(measure kolvane-test "$cli" test "$3"); u=$(measure unzip-t unzip -tq "$3"); row "$1" "$2" test "$k" "$u"
  k=$(measure kolvane-unzip sh -c "cd '$work/out' && exec '$cli' unzip -o -q '$3'")
  u=$(measure unzip-x unzip -o -q "$3" -d "$work/out")
  row "$1" "$2" extract "$k" "$u"
}

for n in "${folder_counts[@]}"; do
  rm -rf "$work/src" "$work/many.zip"; mkdir -p "$work/src/d"
  python3 -c "
import sys
for i in range(int(sys.argv[1])): open('$work/src/d/f%06d.txt' % i, 'w').write('file %d\n' % i)" "$n"
  (cd "$work/src" && zip -q -r "$work/many.zip" d)
  read_tasks folder "$n" "$work/many.zip"
done

for n in "${archive_counts[@]}"; do
  rm -rf "$work/src" "$work/k.zip" "$work/i.zip"; mkdir -p "$work/src"
  python3 -c "
import os, random, sys
r = random.Random(1)
words = ['alpha', 'beta', 'gamma', 'delta', 'file', 'backup', 'home', 'user', 'note', 'data']
for i in range(int(sys.argv[1])):
    d = '$work/src/t/d%03d' % (i // 1001)
    if i % 1001 == 0: os.makedirs(d)
    open(d + '/f%04d.txt' % (i % 1001), 'w').write(' '.join(r.choice(words) for _ in range(200))[:1024])" "$n"
  # Each run writes a new archive: the old one goes first.
  k=$(measure kolvane-zip sh -c "rm -f '$work/k.zip' && cd '$work/src' && exec '$cli' zip -q -r '$work/k.zip' t")
  u=$(measure zip-r sh -c "rm -f '$work/i.zip' && cd '$work/src' && exec zip -q -r '$work/i.zip' t")
  row archive "$n" zip "$k" "$u"
  read_tasks archive "$n" "$work/i.zip"
done
