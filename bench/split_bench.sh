#!/usr/bin/env bash
# split_bench.sh [BUILD_DIR] [ROUNDS]: one large file (the corpus's big.dat, 32 MiB) deflated
# at level 6 on every core: `kolvane-cli zip -6 --split-big` (pieces deflated on all the
# threads and joined into one stream) beside `pigz -6 -p CORES`, and for scale kolvane-cli
# without the option (one thread for one file), `pigz -6 -p 1` and `libdeflate-gzip -6`.
# Whole processes, run interleaved (one of each per round, ROUNDS rounds, default 11); prints
# the median and the fastest wall time, the peak RSS, the compressed size, and the time and
# size against pigz on all cores. Needs the peers (apt-get install pigz libdeflate-tools).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" split "${1:-}"
rounds=${2:-11}
for tool in pigz libdeflate-gzip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install pigz libdeflate-tools)" >&2; exit 2; }
done
cores=$(nproc)
big=$corpus/big.dat

names=("kolvane --split-big" "pigz -p $cores" "kolvane" "pigz -p 1" "libdeflate-gzip")
outs=("$work/split.zip" "$work/pigz.gz" "$work/one.zip" "$work/pigz1.gz" "$work/libdeflate.gz")
run() { # INDEX: one run of that command, its output to ${outs[INDEX]}
  case $1 in
    0) (cd "$corpus" && "$cli" zip -6 --split-big "${outs[0]}" big.dat) ;;
    1) pigz -6 -p "$cores" -c "$big" >"${outs[1]}" ;;
    2) (cd "$corpus" && "$cli" zip -6 "${outs[2]}" big.dat) ;;
    3) pigz -6 -p 1 -c "$big" >"${outs[3]}" ;;
    4) libdeflate-gzip -6 -c "$big" >"${outs[4]}" ;;
  esac
}

declare -A times peak
for ((r = 0; r < rounds; ++r)); do
  for i in "${!names[@]}"; do
    rm -f "${outs[$i]}"
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/rss" bash -c "$(declare -f run); $(declare -p cli corpus big cores outs); run $i" \
      >/dev/null 2>"$work/err" </dev/null || { echo "${names[$i]} failed:" >&2; cat "$work/err" >&2; exit 1; }
    end=$EPOCHREALTIME
    times[$i]+="$(awk "BEGIN{printf \"%.4f\", $end - $start}") "
    kib=$(cat "$work/rss")
    [ "${peak[$i]:-0}" -lt "$kib" ] && peak[$i]=$kib
  done
done
# The zip's entry must be the file, or the figures mean nothing.
unzip -p "${outs[0]}" big.dat | cmp -s - "$big" || { echo "the --split-big archive does not give big.dat back" >&2; exit 1; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END{print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -1; }
ref=$(echo "${times[1]}" | median)
refSize=$(stat -c %s "${outs[1]}")
printf 'big.dat: %s bytes, level 6, %s rounds, %s cores\n' "$(stat -c %s "$big")" "$rounds" "$cores"
printf '%-22s %10s %10s %10s %12s %10s %10s\n' command "median s" "fastest s" "peak KiB" "bytes" "time/pigz" "size/pigz"
for i in "${!names[@]}"; do
  m=$(echo "${times[$i]}" | median)
  f=$(echo "${times[$i]}" | fastest)
  size=$(stat -c %s "${outs[$i]}")
  printf '%-22s %10.3f %10.3f %10s %12s %10.2f %10.4f\n' "${names[$i]}" "$m" "$f" "${peak[$i]}" "$size" \
    "$(awk "BEGIN{print $m / $ref}")" "$(awk "BEGIN{print $size / $refSize}")"
done
echo "time/pigz: wall time against pigz -6 -p $cores (below 1 is faster); bytes: the whole .zip or .gz file"
