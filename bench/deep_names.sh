#!/usr/bin/env bash
# deep_names.sh [BUILD_DIR]: unzip of one entry nested 2,000, 8,000 and 20,000 folders deep
# ("a/" repeated, made by Python's zipfile) with kolvane-cli beside Info-ZIP's unzip, each
# into a fresh folder. Both refuse the names too long for the host (kolvane-cli before it
# makes a folder) and make the one that fits; the time must grow with the name's length,
# not its square. Prints the best wall time of 3 runs and the peak RSS of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" deep "${1:-}"
command -v unzip >/dev/null || { echo "needs unzip (apt-get install unzip)" >&2; exit 2; }

printf '%-8s %-12s %10s %10s\n' depth tool seconds "peak KiB"
for depth in 2000 8000 20000; do
  zip=$work/d$depth.zip
  python3 -c "import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a/' * int(sys.argv[2]) + 'f.txt', 'x')" "$zip" "$depth"
  for tool in kolvane-cli unzip; do
    best="" peak=0
    for _ in 1 2 3; do
      out=$(mktemp -d "$work/out.XXXXXX")
      # Both end with a failure status for the names they refuse; only the figures count.
      if [ "$tool" = unzip ]; then cmd=(unzip -q "$zip" -d "$out"); else cmd=("$cli" unzip "$zip" -d "$out"); fi
      /usr/bin/time -f "%e %M" -o "$work/t" "${cmd[@]}" >/dev/null 2>&1 </dev/null || true
      read -r secs kib < <(tail -n 1 "$work/t")
      if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
    printf '%-8s %-12s %10s %10s\n' "$depth" "$tool" "$best" "$peak"
  done
done
