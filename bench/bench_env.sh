# Sourced by the kolvane-cli benchmark scripts as `. bench_env.sh NAME [BUILD_DIR]`, after
# `here` is set to the bench folder: sets `build`, `cli`, `corpus` and a scratch folder
# `work` (removed on exit; in $KOLVANE_BENCH_TMP when set, else /tmp), checks the tools,
# lays out the corpus if it is missing, and gives kolvane-cli its own configuration.
build=${2:-$here/../build}
cli=$(cd "$build/bin" && pwd)/kolvane-cli
corpus=/tmp/kolvane-corpus
work=$(mktemp -d "${KOLVANE_BENCH_TMP:-/tmp}/kolvane-$1-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -x "$cli" ] || { echo "no kolvane-cli in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
[ -d "$corpus/tree" ] || "$here/make-corpus" "$corpus" >/dev/null

# The CLI's own configuration: no drive map, so C: is / and every host path is reachable.
export KOLVANE_CONFIG=$work/config
mkdir -p "$KOLVANE_CONFIG"

# measure LABEL CMD...: best wall time of 3 runs and the largest peak RSS (KiB) seen, printed
# as "LABEL SECONDS KIB"; $work/out is emptied before each run.
measure() {
  local label=$1; shift
  local best="" peak=0
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" </dev/null || {
      echo "$label failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r secs kib <"$work/t"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%s %s %s\n' "$label" "$best" "$peak"
}

# measure_zip LABEL DIR ARCHIVE CMD...: runs CMD in DIR three times, ARCHIVE removed before
# each run; prints "LABEL SECONDS KIB BYTES": the best wall time, the largest peak RSS and
# the size of the archive made.
measure_zip() {
  local label=$1 dir=$2 zip=$3; shift 3
  local best="" peak=0
  for _ in 1 2 3; do
    rm -f "$zip"
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" </dev/null) || {
      echo "$label failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r secs kib <"$work/t"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%s %s %s %s\n' "$label" "$best" "$peak" "$(stat -c %s "$zip")"
}
