#!/usr/bin/env bash
# Pictures of Kolvane's windows: the main window on each of its four pages, the About box
# and the history viewer, taken under Xvfb (or Qt's offscreen platform when Xvfb is
# missing) in a throw-away program folder holding two sample backup sets.
#   tools/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screenshots)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
out=$(mkdir -p "${2:-$here/screenshots}" && cd "${2:-$here/screenshots}" && pwd)
exe=$build/bin/kolvane
[ -x "$exe" ] || { echo "screenshots: $exe is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/Kolvane" "$work/C/Data" "$work/C/Temp" "$work/A" "$work/config"
cp "$build/bin/kolvane.HLP" "$work/C/Kolvane/" 2>/dev/null || true
printf '[C]\npath=%s/C\ntype=fixed\n[A]\npath=%s/A\ntype=removable\n' "$work" "$work" > "$work/config/drives.ini"
head -c 123456 /dev/zero > "$work/C/Data/report.doc"
head -c 2345 /dev/zero > "$work/C/Data/letter.doc"
head -c 987654 /dev/zero > "$work/C/Data/accounts.xls"
printf 'A:\\\r\nC:\\Data\\report.doc\r\nC:\\Data\\accounts.xls\r\nC:\\Data\\*.doc\r\n' > "$work/C/Kolvane/Documents.bus"
printf 'C:\\Backups\r\nC:\\Data\\letter.doc\r\n' > "$work/C/Kolvane/Weekly Backup.bus"
printf '  Documents   -   Monday, March 02, 1998  3:45 PM\r\n  Weekly Backup   -   Sunday, March 01, 1998  9:12 AM\r\n' > "$work/C/Kolvane/backup.mru"

export KOLVANE_HOME=$work/C/Kolvane KOLVANE_CONFIG=$work/config TMPDIR=$work/C/Temp XDG_RUNTIME_DIR=$work/config
export KOLVANE_SCREENSHOTS=$out LANG=${LANG:-en_US.UTF-8}
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1024x768x24" "$exe"
else
  QT_QPA_PLATFORM=offscreen "$exe"
fi
ls -1 "$out"/*.png
