#!/usr/bin/env bash
# zip_bench.sh [BUILD_DIR]: kolvane-cli zip against Info-ZIP zip on the benchmark corpus
# (bench/make-corpus): archive size, wall time (best of 3) and peak memory (maximum
# resident set, /usr/bin/time) side by side, at levels 6 and 9. The same is measured on one
# large file, to show that memory does not grow with the size of the files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" zip "${1:-}"

# report TITLE DIR WHAT LEVEL: kolvane-cli zip and zip on the same input, and the checks
# that our archive is sound.
report() {
  local title=$1 dir=$2 what=$3 level=$4
  local ours=$work/ours.zip theirs=$work/theirs.zip
  local recurse=""
  [ -d "$dir/$what" ] && recurse="-r"
  read -r _ ks km kz < <(measure_zip kolvane "$dir" "$ours" "$cli" zip "$ours" -$level $recurse "$what")
  read -r _ zs zm zz < <(measure_zip zip "$dir" "$theirs" zip -q -$level $recurse "$theirs" "$what")
  unzip -tq "$ours" >/dev/null || { echo "unzip -t rejects our archive ($title)" >&2; exit 1; }
  # Info-ZIP also writes folder entries and extra fields (times, owners); without them its
  # archive holds what ours holds, which compares the compressed data alone.
  rm -f "$work/plain.zip"
  (cd "$dir" && zip -q -X -D -$level $recurse "$work/plain.zip" "$what")
  local pz; pz=$(stat -c %s "$work/plain.zip")
  printf '\n%s, level %s\n' "$title" "$level"
  printf '%-22s %12s %10s %10s\n' "" "bytes" "time s" "peak KiB"
  printf '%-22s %12s %10s %10s\n' "kolvane-cli zip" "$kz" "$ks" "$km"
  printf '%-22s %12s %10s %10s\n' "zip -q" "$zz" "$zs" "$zm"
  printf '%-22s %12s\n' "zip -q -X -D" "$pz"
  printf '%-22s %12.4f %10.2f %10.2f\n' "ratio (ours / zip)" "$(awk "BEGIN{print $kz / $zz}")" \
    "$(awk "BEGIN{print $ks / ($zs > 0 ? $zs : 0.001)}")" "$(awk "BEGIN{print $km / $zm}")"
  printf '%-22s %12.4f\n' "ratio (ours / -X -D)" "$(awk "BEGIN{print $kz / $pz}")"
}

report "whole tree (zip -r)" "$corpus/tree" "." 6
report "whole tree (zip -r)" "$corpus/tree" "." 9
report "one 32 MiB file" "$corpus" "big.dat" 6
report "one 32 MiB file" "$corpus" "big.dat" 9
