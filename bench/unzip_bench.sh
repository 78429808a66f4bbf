#!/usr/bin/env bash
# unzip_bench.sh [BUILD_DIR]: kolvane-cli test/unzip against Info-ZIP unzip on the benchmark
# corpus (bench/make-corpus) zipped by `zip -r -6`: wall time (best of 3) and peak
# memory (maximum resident set, /usr/bin/time) side by side. The same is measured on a quarter
# of the tree and on one large file, to show that memory does not grow with the archive's size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" unzip "${1:-}"

(cd "$corpus/tree" && zip -q -r -6 "$work/tree.zip" .)
(cd "$corpus" && zip -q -6 "$work/big.zip" big.dat)
(cd "$corpus/tree" && find . -type f | LC_ALL=C sort | awk 'NR % 4 == 1' | zip -q -6 -@ "$work/quarter.zip")

report() { # TITLE ARCHIVE
  local title=$1 zip=$2
  local kt ut ku uu
  read -r _ kt_s kt_m < <(measure kolvane-test "$cli" test "$zip")
  read -r _ ut_s ut_m < <(measure unzip-t unzip -tq "$zip")
  read -r _ ku_s ku_m < <(measure kolvane-unzip sh -c "cd '$work/out' && '$cli' unzip -o '$zip'")
  read -r _ uu_s uu_m < <(measure unzip-x unzip -o -q "$zip" -d "$work/out")
  printf '\n%s (%s bytes)\n' "$title" "$(stat -c %s "$zip")"
  printf '%-34s %10s %10s %8s\n' "" "time s" "peak KiB" "ratio"
  printf '%-34s %10s %10s\n' "kolvane-cli test" "$kt_s" "$kt_m"
  printf '%-34s %10s %10s %8.2f\n' "unzip -tq" "$ut_s" "$ut_m" "$(awk "BEGIN{print $kt_s / ($ut_s > 0 ? $ut_s : 0.001)}")"
  printf '%-34s %10s %10s\n' "kolvane-cli unzip -o (empty folder)" "$ku_s" "$ku_m"
  printf '%-34s %10s %10s %8.2f\n' "unzip -o -q" "$uu_s" "$uu_m" "$(awk "BEGIN{print $ku_s / ($uu_s > 0 ? $uu_s : 0.001)}")"
  printf 'memory ratios: test %.2f, unzip %.2f\n' "$(awk "BEGIN{print $kt_m / $ut_m}")" "$(awk "BEGIN{print $ku_m / $uu_m}")"
}

report "whole tree, zip -r -6" "$work/tree.zip"
report "a quarter of the tree, zip -6" "$work/quarter.zip"
report "one 32 MiB file, zip -6" "$work/big.zip"
