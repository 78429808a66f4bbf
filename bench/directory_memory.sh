#!/usr/bin/env bash
# directory_memory.sh [BUILD_DIR]: peak memory of reading a large directory, beside Info-ZIP.
#
# An archive of N empty entries (N = 1,000,000; ENTRIES overrides) in 100 folders, names
# like d042/f0420017.txt, made by a short Python script (Zip64 end records past 65,535
# entries). kolvane-cli list, test and unzip, and unzip -l, -t and -x, each run three times;
# each row: the best wall time, the largest peak RSS (/usr/bin/time) and that peak per entry.
# The directory Kolvane keeps costs what its row shows above Info-ZIP's, which streams it.
# LOOKUP=1 adds one named entry tested and extracted from the same archive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_env.sh" dirmem "${1:-}"
entries=${ENTRIES:-1000000}
zip=$work/many.zip

python3 - "$entries" "$zip" <<'EOF'
import struct, sys
n, path = int(sys.argv[1]), sys.argv[2]
local, central, off = [], [], 0
for i in range(n):
    name = ('d%03d/f%07d.txt' % (i * 100 // n, i)).encode()
    lh = struct.pack('<IHHHIIIIHH', 0x04034b50, 10, 0, 0, 0x5A8C6B20, 0, 0, 0, len(name), 0) + name
    central.append(struct.pack('<IHHHHIIIIHHHHHII', 0x02014b50, 0x031e, 10, 0, 0, 0x5A8C6B20, 0, 0, 0,
                               len(name), 0, 0, 0, 0, 0o100644 << 16, off) + name)
    local.append(lh)
    off += len(lh)
cd = b''.join(central)
with open(path, 'wb') as f:
    f.write(b''.join(local))
    f.write(cd)
    if n >= 0xFFFF:
        f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 0x031e, 45, 0, 0, n, n, len(cd), off))
        f.write(struct.pack('<IIQI', 0x07064b50, 0, off + len(cd), 1))
        f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(cd), off, 0))
    else:
        f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(cd), off, 0))
EOF

printf '%-16s %9s %10s %8s\n' task seconds peak_KiB B/entry
row() {
  read -r label secs kib <<<"$1"
  awk -v l="$label" -v s="$secs" -v k="$kib" -v n="$entries" 'BEGIN{printf "%-16s %9.2f %10d %8.1f\n", l, s, k, k*1024/n}'
}
row "$(measure kolvane-list "$cli" list "$zip")"
row "$(measure unzip-l unzip -l "$zip")"
row "$(measure kolvane-test "$cli" test "$zip")"
row "$(measure unzip-t unzip -tq "$zip")"
row "$(measure kolvane-unzip sh -c "cd '$work/out' && exec '$cli' unzip -o '$zip'")"
row "$(measure unzip-x unzip -o -q "$zip" -d "$work/out")"
if [ "${LOOKUP:-0}" = 1 ]; then
  one=$(printf 'd%03d/f%07d.txt' 50 $((entries / 2)))
  row "$(measure kolvane-one "$cli" unzip -o "$zip" "$one" -d "$work/out")"
  row "$(measure unzip-one unzip -o -q "$zip" "$one" -d "$work/out")"
fi
