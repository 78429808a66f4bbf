#!/usr/bin/env bash
# write_bytes.sh [BUILD_DIR] [MB]: bytes a first backup writes to the disk, against the size
# of the archive it makes. The tree (made here, about MB megabytes; default 400) holds
# incompressible "videos" and "photos" (random bytes, 5-50 MB and 100 KB-2 MB) and text
# documents. `kolvane-cli backup` of it, and `zip -r -q` of the same tree, run as children of
# a shell that prints its own /proc/PID/io afterwards: the kernel adds each reaped child's
# counts to it, so write_bytes is what the whole backup caused to be written (temporary and
# spill files included; cancelled_write_bytes, what was dropped before it reached the disk).
# Target: write_bytes at most 1.05 times the archive's size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
mb=${2:-400}
cli=$(cd "$build/bin" && pwd)/kolvane-cli
[ -x "$cli" ] || { echo "no kolvane-cli in $build/bin" >&2; exit 2; }
work=$(mktemp -d "${KOLVANE_BENCH_TMP:-/tmp}/kolvane-wbytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOLVANE_CONFIG=$work/config KOLVANE_HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$KOLVANE_CONFIG" "$KOLVANE_HOME" "$TMPDIR" "$work/backups" "$work/tree/videos" "$work/tree/photos" "$work/tree/docs"
printf '[C]\npath=/\ntype=fixed\n' >"$KOLVANE_CONFIG/drives.ini"

# The tree: random media to ~85% of MB, text for the rest.
budget=$((mb * 1024 * 1024 * 85 / 100)); made=0; i=0
while [ $made -lt $budget ]; do
  size=$(( (5 + (i * 7919) % 46) * 1024 * 1024 ))
  head -c "$size" /dev/urandom >"$work/tree/videos/v$i.mp4"; made=$((made + size)); i=$((i + 1))
  psize=$(( (100 + (i * 104729) % 1948) * 1024 ))
  head -c "$psize" /dev/urandom >"$work/tree/photos/p$i.jpg"; made=$((made + psize))
done
text=$((mb * 1024 * 1024 * 15 / 100)); made=0; d=0
while [ $made -lt $text ]; do
  awk -v d=$d 'BEGIN { for (j = 0; j < 4000; j++) printf "document %d, line %d: the quarterly figures, as agreed, and %d more\n", d, j, j * d }' \
    >"$work/tree/docs/d$d.txt"
  made=$((made + $(stat -c %s "$work/tree/docs/d$d.txt"))); d=$((d + 1))
done
files=$(du -sb "$work/tree" | cut -f1)
sync

measure() { # measure NAME ARCHIVE COMMAND...
  local name=$1 archive=$2; shift 2
  sync
  local io
  io=$(sh -c '"$@" >/dev/null 2>&1; cat /proc/$$/io' sh "$@")
  local wb cw size
  wb=$(awk '/^write_bytes/ {print $2}' <<<"$io")
  cw=$(awk '/^cancelled_write_bytes/ {print $2}' <<<"$io")
  size=$(stat -c %s "$archive")
  printf '%-22s files %12d  archive %12d  write_bytes %12d  cancelled %12d  written/archive %.3f\n' \
    "$name" "$files" "$size" "$wb" "$cw" "$(echo "$wb / $size" | bc -l)"
}

"$cli" set new Tree --to "$work/backups" "$work/tree" >/dev/null
measure "kolvane-cli backup" "$work/backups/Tree.zip" "$cli" backup Tree
if command -v zip >/dev/null; then
  measure "zip -r (Info-ZIP)" "$work/zip.zip" sh -c "cd / && zip -r -q '$work/zip.zip' '${work#/}/tree'"
fi
