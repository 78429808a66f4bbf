#!/usr/bin/env bash
# cores_bench.sh [BUILD_DIR]: compression on every core against the peers, in one run.
# The corpus tree (bench/make-corpus) at level 7: kolvane-cli zip with one thread and with one
# per core (the two archives must be byte-identical), Info-ZIP zip -r -7 and 7-Zip
# (7zz a -tzip -mx=7, all cores); big.dat against pigz -7 (all cores); both also with
# --split-big (big files cut into pieces deflated on every core). Wall time is the best
# of 3, peak memory the largest resident set seen (/usr/bin/time); the peers come from Debian
# (7zip, pigz, zip), installed here when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
need=()
for t in zip:zip 7zz:7zip pigz:pigz; do command -v "${t%%:*}" >/dev/null || need+=("${t#*:}"); done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${need[@]}" >/dev/null
fi
. "$here/bench_env.sh" cores "${1:-}"
cores=$(nproc)

table() {
  local title=$1 base=$2; shift 2
  printf '\n%s (%s cores)\n%-34s %8s %8s %10s %12s\n' "$title" "$cores" "" "wall s" "÷ first" "peak KiB" "bytes"
  local first=""
  for row in "$@"; do
    read -r label secs kib bytes <<<"$row"
    [ -n "$first" ] || first=$secs
    printf '%-34s %8s %8.2f %10s %12s\n' "${label//_/ }" "$secs" "$(awk "BEGIN{print $secs / ($first > 0 ? $first : 0.001)}")" "$kib" "$bytes"
  done
}

tree=$corpus/tree
j1=$(measure_zip kolvane-cli_zip_-j_1 "$tree" "$work/j1.zip" "$cli" zip "$work/j1.zip" -7 -r -j 1 .)
cp "$work/j1.zip" "$work/j1.keep"
jn=$(measure_zip "kolvane-cli_zip_-j_$cores" "$tree" "$work/jn.zip" "$cli" zip "$work/jn.zip" -7 -r -j "$cores" .)
cmp -s "$work/j1.keep" "$work/jn.zip" || { echo "the -j 1 and -j $cores archives differ" >&2; exit 1; }
sb=$(measure_zip "kolvane-cli_zip_-j_${cores}_--split-big" "$tree" "$work/sb.zip" "$cli" zip "$work/sb.zip" -7 -r -j "$cores" --split-big .)
unzip -tq "$work/sb.zip" >/dev/null || { echo "unzip -t rejects the --split-big archive" >&2; exit 1; }
iz=$(measure_zip zip_-r_-7 "$tree" "$work/iz.zip" zip -q -r -7 "$work/iz.zip" .)
sz=$(measure_zip 7zz_a_-tzip_-mx=7 "$tree" "$work/7z.zip" 7zz a -tzip -mx=7 "$work/7z.zip" .)
table "corpus tree, level 7 (zip -j 1 and -j $cores archives byte-identical)" "" "$iz" "$j1" "$jn" "$sb" "$sz"

big=$(measure_zip kolvane-cli_zip_big.dat "$corpus" "$work/big.zip" "$cli" zip "$work/big.zip" -7 big.dat)
bs=$(measure_zip kolvane-cli_zip_--split-big_big.dat "$corpus" "$work/bs.zip" "$cli" zip "$work/bs.zip" -7 --split-big big.dat)
pz=$(measure_zip "pigz_-7_-p_$cores" "$corpus" "$work/big.dat.gz" sh -c "pigz -7 -p $cores -c big.dat > '$work/big.dat.gz'")
p1=$(measure_zip pigz_-7_-p_1 "$corpus" "$work/big.dat.gz" sh -c "pigz -7 -p 1 -c big.dat > '$work/big.dat.gz'")
table "big.dat (32 MiB), level 7" "" "$pz" "$bs" "$big" "$p1"
