#!/usr/bin/env bash
# flat_folder.sh [BUILD_DIR]: a set's first backup of one flat folder of N small files beside
# Info-ZIP `zip -r` of the same folder, N = 1,000, 10,000, 20,000 and 60,000 (FLAT_COUNTS
# overrides). A backup looks at each file once; a cost per file that grows with N shows a
# step that reads the whole folder again for every file (the hidden-file rule did, through a
# search of the folder for the file's name).
#
# Each row: wall time (best of 3, whole process, /usr/bin/time), microseconds per file, the
# ratio, and peak memory. KOLVANE_BENCH_TMP puts the scratch folder elsewhere than /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" flat "${1:-}"
read -r -a counts <<<"${FLAT_COUNTS:-1000 10000 20000 60000}"
export KOLVANE_HOME=$work/sets
mkdir -p "$KOLVANE_HOME" "$work/dest"

printf '%-8s %10s %10s %10s %10s %7s %10s %10s\n' files backup_s zip_s backup_us zip_us ratio backup_KiB zip_KiB
for n in "${counts[@]}"; do
  rm -rf "$work/src"; mkdir -p "$work/src/d"
  python3 -c "
import sys
for i in range(int(sys.argv[1])): open('$work/src/d/f%06d.txt' % i, 'w').write('file %d of a flat folder\n' % i)" "$n"
  rm -f "$KOLVANE_HOME"/Flat.*
  "$cli" set new Flat --to "$work/dest" "$work/src/d" >/dev/null
  # First backups: the archive is removed before each run.
  k=$(measure_zip backup "$work" "$work/dest/Flat.zip" "$cli" backup Flat)
  z=$(measure_zip zip "$work/src" "$work/z.zip" zip -q -r "$work/z.zip" d)
  read -r _ ks km _ <<<"$k"
  read -r _ zs zm _ <<<"$z"
  awk -v n="$n" -v ks="$ks" -v zs="$zs" -v km="$km" -v zm="$zm" 'BEGIN{
    printf "%-8d %10.2f %10.2f %10.1f %10.1f %7.2f %10d %10d\n", n, ks, zs, ks*1e6/n, zs*1e6/n, ks/(zs>0?zs:0.001), km, zm}'
done
