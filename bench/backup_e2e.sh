#!/usr/bin/env bash
# backup_e2e.sh [BUILD_DIR]: a whole backup set end to end, kolvane-cli against Info-ZIP.
# The benchmark corpus's tree (bench/make-corpus) is one backup set (a "*.*" entry
# for each of its folders) backed up with `kolvane-cli backup` and with `zip -r -q -7`,
# tested with `kolvane-cli test --set` and `unzip -tq`, and restored into a new folder with
# `kolvane-cli restore` and `unzip`; the restored trees must equal the original. Prints the
# best wall time of 3 runs of each step, the time ratio (kolvane / Info-ZIP; target <= 1.0)
# and the archive size ratio (target <= 1.005).
#
# Both archives store the same names: zip runs from / on the tree's absolute path, as the
# set stores each file under its full path without the leading "/".
# The restore goes to the files' "listed" places with drive C: pointed at an empty folder,
# the drive map's way of standing in for a second computer, so it writes a new tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cli=$(cd "$build/bin" && pwd)/kolvane-cli
corpus=/tmp/kolvane-corpus
[ -x "$cli" ] || { echo "no kolvane-cli in $build/bin" >&2; exit 2; }
[ -d "$corpus/tree" ] || "$here/make-corpus" "$corpus" >/dev/null
tree=$(cd "$corpus/tree" && pwd)
work=$(mktemp -d /tmp/kolvane-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Drive D: holds the program's folder and the archive; C: is / for the backup.
export KOLVANE_CONFIG=$work/config KOLVANE_HOME=$work/home
mkdir -p "$KOLVANE_CONFIG" "$KOLVANE_HOME" "$work/out" "$work/ref"
drives() { # drives C_FOLDER
  printf '[C]\npath=%s\ntype=fixed\n[D]\npath=%s\ntype=fixed\n' "$1" "$work" >"$KOLVANE_CONFIG/drives.ini"
}
drives /

# The set: destination D:\out, then C:\<folder>\*.* for every folder of the tree with files.
winpath() { printf 'C:%s' "${1//\//\\}"; }
{
  printf 'D:\\out\r\n'
  find "$tree" -type f -printf '%h\n' | LC_ALL=C sort -u | while read -r d; do printf '%s\\*.*\r\n' "$(winpath "$d")"; done
} >"$KOLVANE_HOME/Corpus.bus"
hidden=$(find "$tree" -name '.*' | wc -l)
[ "$hidden" -eq 0 ] || echo "note: $hidden hidden names in the tree; a backup skips hidden files" >&2

# best PREP CMD...: runs PREP (a shell line) then CMD, 3 times; prints the best wall time.
best() {
  local prep=$1; shift
  local b=""
  for _ in 1 2 3; do
    sh -c "$prep"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    t1=$(date +%s.%N)
    local t
    t=$(awk "BEGIN{printf \"%.3f\", $t1 - $t0}")
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
  done
  echo "$b"
}

kzip=$work/out/Corpus.zip
izip=$work/ref/corpus.zip
k_backup=$(best "rm -f '$kzip'" "$cli" backup Corpus)
grep -q "file(s) backed up." "$work/stdout"
i_backup=$(best "rm -f '$izip'" sh -c "cd / && zip -r -q -7 '$izip' '${tree#/}'")

k_test=$(best ":" "$cli" test --set Corpus)
grep -qx "All files check OK." "$work/stdout"
i_test=$(best ":" unzip -tq "$izip")

# Restores into new folders: C: now stands for an empty folder.
drives "$work/kolvane-restored"
k_restore=$(best "rm -rf '$work/kolvane-restored' && mkdir '$work/kolvane-restored'" "$cli" restore Corpus)
restored=$(cat "$work/stdout")
i_restore=$(best "rm -rf '$work/unzip-restored' && mkdir '$work/unzip-restored'" unzip -q "$izip" -d "$work/unzip-restored")
drives /

same=yes
diff -r "$tree" "$work/kolvane-restored${tree}" >"$work/diff" 2>&1 || same=no
diff -r "$tree" "$work/unzip-restored${tree}" >>"$work/diff" 2>&1 || same=no
files=$(find "$tree" -type f | wc -l)
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
ksize=$(stat -c %s "$kzip")
isize=$(stat -c %s "$izip")

ratio() { awk "BEGIN{printf \"%.3f\", $1 / ($2 > 0 ? $2 : 0.001)}"; }
printf 'corpus: %s files, %s bytes; kolvane-cli restore said: %s\n\n' "$files" "$bytes" "$restored"
printf '%-10s %16s %16s %8s %8s\n' "step" "kolvane-cli s" "Info-ZIP s" "ratio" "target"
printf '%-10s %16s %16s %8s %8s\n' "backup" "$k_backup" "$i_backup" "$(ratio "$k_backup" "$i_backup")" "<= 1.0"
printf '%-10s %16s %16s %8s %8s\n' "test" "$k_test" "$i_test" "$(ratio "$k_test" "$i_test")" "<= 1.0"
printf '%-10s %16s %16s %8s %8s\n' "restore" "$k_restore" "$i_restore" "$(ratio "$k_restore" "$i_restore")" "<= 1.0"
printf '%-10s %16s %16s %8s %8s\n' "size B" "$ksize" "$isize" "$(ratio "$ksize" "$isize")" "<= 1.005"
printf 'restored trees identical to the original: %s\n' "$same"
if [ "$same" != yes ]; then head -20 "$work/diff" >&2; exit 1; fi
