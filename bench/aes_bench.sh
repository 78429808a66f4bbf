#!/usr/bin/env bash
# aes_bench.sh [BUILD_DIR]: AES-256 zip and unzip of the benchmark corpus (bench/make-corpus)
# by kolvane-cli and by 7-Zip (7zz) with the same choices (zip format, deflate at each tool's
# default level, AES-256), and the same runs without encryption: wall time (best of 3), peak
# memory (maximum resident set, /usr/bin/time) and archive size. The password comes from
# KOLVANE_PASSWORD for kolvane-cli and -p for 7zz (a benchmark's throwaway password).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" aes "${1:-}"
command -v 7zz >/dev/null || { echo "needs 7zz (apt-get install 7zip)" >&2; exit 2; }
pw=bench-password

# measure DIR CMD...: runs CMD in DIR three times (the scratch output removed before each
# run); prints the best wall time and the largest peak RSS (KiB).
measure() {
  local dir=$1; shift
  local best="" peak=0
  for _ in 1 2 3; do
    rm -rf "$work/out" "$work/new.zip"
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" </dev/null) || {
      echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r secs kib <"$work/t"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%s %s\n' "$best" "$peak"
}

row() { printf '%-34s %10s %10s %12s\n' "$@"; }

tree=$corpus/tree
row "" "time s" "peak KiB" "bytes"
for mode in aes plain; do
  if [ $mode = aes ]; then
    ours=(env KOLVANE_PASSWORD=$pw "$cli" zip "$work/new.zip" -r .)
    theirs=(7zz a -tzip -mem=AES256 -p$pw "$work/new.zip" .)
  else
    ours=(env -u KOLVANE_PASSWORD "$cli" zip "$work/new.zip" -r .)
    theirs=(7zz a -tzip "$work/new.zip" .)
  fi
  read -r t m < <(measure "$tree" "${ours[@]}")
  (cd "$tree" && "${ours[@]}" >/dev/null) && cp "$work/new.zip" "$work/ours-$mode.zip"
  row "kolvane-cli zip ($mode)" "$t" "$m" "$(stat -c %s "$work/ours-$mode.zip")"
  read -r t m < <(measure "$tree" "${theirs[@]}")
  (cd "$tree" && "${theirs[@]}" >/dev/null) && cp "$work/new.zip" "$work/7z-$mode.zip"
  row "7zz a -tzip ($mode)" "$t" "$m" "$(stat -c %s "$work/7z-$mode.zip")"
done
# Each tool reads its own archive and the other's; both must pass.
7zz t -p$pw "$work/ours-aes.zip" >/dev/null || { echo "7zz rejects our AES archive" >&2; exit 1; }
KOLVANE_PASSWORD=$pw "$cli" test "$work/7z-aes.zip" >/dev/null || { echo "we reject 7-Zip's AES archive" >&2; exit 1; }
for mode in aes plain; do
  for maker in ours 7z; do
    zip=$work/$maker-$mode.zip
    read -r t m < <(measure "$work" env KOLVANE_PASSWORD=$pw "$cli" unzip "$zip" -o -d "$work/out")
    row "kolvane-cli unzip ($maker, $mode)" "$t" "$m" ""
    read -r t m < <(measure "$work" 7zz x -y -p$pw -o"$work/out" "$zip")
    row "7zz x ($maker, $mode)" "$t" "$m" ""
  done
done
