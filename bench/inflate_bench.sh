#!/usr/bin/env bash
# inflate_bench.sh [BUILD_DIR] [ROUNDS]: decoding speed through the extraction path, as whole
# processes, side by side with the peers: `kolvane-cli test` against `unzip -tq` (zlib-class
# inflate, one thread) on the same zip, and libdeflate-gunzip -t and `pigz -dt -p 1` (zlib's
# inflate) on a gzip of the same bytes. The data is big.dat four times over (128 MiB, four
# entries or four gzip members) deflated at levels 1, 6 and 9, so a run lasts long enough to
# time. The four commands run in turn, ROUNDS times (default 11); printed are the median
# wall times (ms) and the ratios of the medians. Needs the peers installed (apt-get install
# libdeflate-tools pigz unzip zip); kolvane's own tests do not. The in-process figures
# against zlib are build/bench/bench_inflate's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" inflate "${1:-}"
rounds=${2:-11}
for tool in libdeflate-gunzip pigz unzip zip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install libdeflate-tools pigz unzip zip)" >&2; exit 2; }
done

# ms CMD...: the wall time of one run in milliseconds; a failed run stops the benchmark.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>"$work/err" </dev/null || { echo "$* failed:" >&2; cat "$work/err" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk "BEGIN{printf \"%.2f\", $2 / ($1 > 0 ? $1 : 0.001)}"; }

mkdir -p "$work/data"
for i in 1 2 3 4; do ln -s "$corpus/big.dat" "$work/data/big$i.dat"; done

printf '%-6s %13s %10s %8s %14s %9s %8s %13s\n' level "kolvane test" "unzip -tq" "x unzip" \
  "libdeflate -t" "pigz -dt" "x pigz" "x libdeflate"
for level in 1 6 9; do
  (cd "$work/data" && zip -q -"$level" "$work/big$level.zip" big1.dat big2.dat big3.dat big4.dat)
  pigz -"$level" -c -p 1 "$corpus/big.dat" >"$work/one.gz"
  cat "$work/one.gz" "$work/one.gz" "$work/one.gz" "$work/one.gz" >"$work/big$level.gz"
  : >"$work/k"; : >"$work/u"; : >"$work/l"; : >"$work/p"
  for _ in $(seq "$rounds"); do
    ms "$cli" test "$work/big$level.zip" >>"$work/k"
    ms unzip -tq "$work/big$level.zip" >>"$work/u"
    ms libdeflate-gunzip -t "$work/big$level.gz" >>"$work/l"
    ms pigz -dt -p 1 "$work/big$level.gz" >>"$work/p"
  done
  k=$(median <"$work/k"); u=$(median <"$work/u"); l=$(median <"$work/l"); p=$(median <"$work/p")
  printf '%-6s %13s %10s %8s %14s %9s %8s %13s\n' "$level" "$k" "$u" "$(ratio "$k" "$u")" "$l" "$p" \
    "$(ratio "$l" "$p")" "$(ratio "$k" "$l")"
done
echo "milliseconds, medians of $rounds interleaved runs of 128 MiB of output"
echo "x unzip, x pigz: how many times faster than the zlib-class decoder (above 1 is faster)"
echo "x libdeflate: kolvane's speed over libdeflate-gunzip's (above 1 is faster)"
