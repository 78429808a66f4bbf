#!/usr/bin/env bash
# inflate_bench.sh [BUILD_DIR]: decoding speed of big.dat deflated at levels 1, 6 and 9,
# through the extraction path, side by side with the peers: kolvane-cli test against
# `unzip -tq` (zlib-class inflate, one thread) on the same zip, and libdeflate-gunzip and
# `pigz -d` (zlib's inflate) on a gzip of the same bytes; best wall time of 5 runs. Needs
# the peers installed (apt-get install libdeflate-tools pigz unzip zip); kolvane's own tests
# do not. The in-process figures against zlib are build/bench/bench_inflate's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" inflate "${1:-}"
for tool in libdeflate-gunzip pigz unzip zip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install libdeflate-tools pigz unzip zip)" >&2; exit 2; }
done

best() { # CMD...: best wall time of 5 runs
  local b=""
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e" -o "$work/t" "$@" >/dev/null 2>"$work/err" </dev/null || {
      echo "$* failed:" >&2; cat "$work/err" >&2; exit 1; }
    local s; s=$(cat "$work/t")
    if [ -z "$b" ] || awk "BEGIN{exit !($s < $b)}"; then b=$s; fi
  done
  echo "$b"
}
ratio() { awk "BEGIN{printf \"%.2f\", $2 / ($1 > 0 ? $1 : 0.001)}"; }

printf '%-6s %14s %10s %8s %14s %8s %8s\n' level "kolvane test" "unzip -tq" "x unzip" \
  "libdeflate -t" "pigz -dt" "x pigz"
for level in 1 6 9; do
  (cd "$corpus" && zip -q -"$level" "$work/big$level.zip" big.dat)
  pigz -"$level" -c -p 1 "$corpus/big.dat" >"$work/big$level.gz"
  k=$(best "$cli" test "$work/big$level.zip")
  u=$(best unzip -tq "$work/big$level.zip")
  l=$(best libdeflate-gunzip -t "$work/big$level.gz")
  p=$(best pigz -dt -p 1 "$work/big$level.gz")
  printf '%-6s %14s %10s %8s %14s %8s %8s\n' "$level" "$k" "$u" "$(ratio "$k" "$u")" "$l" "$p" \
    "$(ratio "$l" "$p")"
done
echo "x unzip / x pigz: how many times faster than the zlib-class decoder (above 1 is faster)"
