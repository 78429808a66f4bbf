#!/usr/bin/env bash
# many_files.sh [BUILD_DIR] [COUNTS...]: time per entry as archives and folders grow.
# For each count (default 1000 16000 20000 64000) one folder of that many tiny files is
# zipped by Info-ZIP `zip`, then listed, tested and extracted into an empty folder by
# kolvane-cli and by Info-ZIP `unzip`: wall time (best of 3), microseconds per entry, peak
# memory (/usr/bin/time) and Kolvane's time over unzip's. Time per entry that grows with the
# count shows a path that is not linear.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" many "${1:-}"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 16000 20000 64000)

printf '%-8s %-8s %9s %9s %9s %9s %7s %10s %10s\n' files task kolvane_s unzip_s kol_us/e unz_us/e ratio kol_KiB unz_KiB
for n in "${counts[@]}"; do
  rm -rf "$work/src" "$work/many.zip"; mkdir -p "$work/src/d"
  python3 -c "
import sys
for i in range(int(sys.argv[1])): open('$work/src/d/f%06d.txt' % i, 'w').write('file %d\n' % i)" "$n"
  (cd "$work/src" && zip -q -r "$work/many.zip" d)
  for task in list test extract; do
    case $task in
      list) k=$(measure kolvane-list "$cli" list "$work/many.zip"); u=$(measure unzip-l unzip -l "$work/many.zip") ;;
      test) k=$(measure kolvane-test "$cli" test "$work/many.zip"); u=$(measure unzip-t unzip -tq "$work/many.zip") ;;
      extract) k=$(measure kolvane-unzip sh -c "cd '$work/out' && '$cli' unzip -o '$work/many.zip'")
               u=$(measure unzip-x unzip -o -q "$work/many.zip" -d "$work/out") ;;
    esac
    read -r _ ks km <<<"$k"; read -r _ us um <<<"$u"
    awk -v n="$n" -v t="$task" -v ks="$ks" -v us="$us" -v km="$km" -v um="$um" 'BEGIN{
      printf "%-8d %-8s %9.2f %9.2f %9.1f %9.1f %7.2f %10d %10d\n", n, t, ks, us, ks*1e6/n, us*1e6/n, ks/(us>0?us:0.001), km, um}'
  done
done
