#!/usr/bin/env bash
# Pictures of Kolvane's windows: the main window on each of its four pages, the About box,
# the history viewer and the backup-set editor (its three pages and the calendar), taken under Xvfb (or Qt's offscreen platform when Xvfb is
# missing) in a throw-away program folder holding two sample backup sets.
#   tools/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screenshots)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
out=$(mkdir -p "${2:-$here/screenshots}" && cd "${2:-$here/screenshots}" && pwd)
exe=$build/bin/kolvane-screenshots
[ -x "$exe" ] || { echo "screenshots: $exe is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/Kolvane" "$work/C/Data" "$work/C/Temp" "$work/A" "$work/config"
cp "$build/bin/kolvane.HLP" "$work/C/Kolvane/" 2>/dev/null || true
printf '[C]\npath=%s/C\ntype=fixed\n[A]\npath=%s/A\ntype=removable\ncapacity=200000\n' "$work" "$work" > "$work/config/drives.ini"
head -c 123456 /dev/zero > "$work/C/Data/report.doc"
head -c 2345 /dev/zero > "$work/C/Data/letter.doc"
head -c 987654 /dev/zero > "$work/C/Data/accounts.xls"
printf 'A:\\\r\nC:\\Data\\report.doc\r\nC:\\Data\\accounts.xls\r\nC:\\Data\\*.doc\r\n' > "$work/C/Kolvane/Documents.bus"
printf 'C:\\Backups\r\nC:\\Data\\letter.doc\r\n' > "$work/C/Kolvane/Weekly Backup.bus"
head -c 300000 /dev/urandom > "$work/C/Data/photo.jpg"
printf 'A:\\\r\nC:\\Data\\photo.jpg\r\n' > "$work/C/Kolvane/Photos.bus"
# An archive with a damaged entry (for Test) and one with two notes.txt (for a flat restore),
# written with Python's zipfile.
mkdir -p "$work/C/Backups"
printf 'C:\\Backups\r\nC:\\Data\\letter.doc\r\n' > "$work/C/Kolvane/Damaged.bus"
printf 'C:\\Backups\r\nC:\\Data\\a\\notes.txt\r\nC:\\Data\\b\\notes.txt\r\n' > "$work/C/Kolvane/Twins.bus"
if command -v python3 >/dev/null; then
  python3 - "$work/C/Backups" <<'PY'
import sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(folder + "/Damaged.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("Data/letter.doc", b"letter " * 200)
    z.writestr("Data/report.doc", b"report " * 200)
data = bytearray(open(folder + "/Damaged.zip", "rb").read())
data[30 + len("Data/letter.doc") + 100] ^= 0xFF
open(folder + "/Damaged.zip", "wb").write(bytes(data))
with zipfile.ZipFile(folder + "/Twins.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Data/a/notes.txt", "notes of a\n")
    z.writestr("Data/b/notes.txt", "notes of b\n")
PY
fi
printf '  Documents   -   Monday, March 02, 1998  3:45 PM\r\n  Weekly Backup   -   Sunday, March 01, 1998  9:12 AM\r\n' > "$work/C/Kolvane/backup.mru"

# The editor's link pages: a Desktop with launchers and a shortcut, a Start Menu folder.
home=$work/C/Users/shot
mkdir -p "$home/Desktop/Tools" "$home/.local/share/applications" "$work/C/Apps/Editor"
printf 'program' > "$work/C/Apps/Editor/edit.exe"
printf 'settings' > "$work/C/Apps/Editor/edit.ini"
printf '[Desktop Entry]\nName=Shell\nExec=sh\n' > "$home/Desktop/shell.desktop"
printf '[Desktop Entry]\nName=Editor\nExec=sh\n' > "$home/.local/share/applications/editor.desktop"
if command -v python3 >/dev/null; then
  # A Windows shortcut to C:\Apps\Editor\edit.exe: the Shell Link header, then LinkInfo.
  python3 - "$home/Desktop/Tools/edit.lnk" <<'PY'
import struct, sys
path = b"C:\\Apps\\Editor\\edit.exe\0"
header = struct.pack("<I16sIIQQQIIIH10x", 0x4C, bytes.fromhex("0114020000000000c000000000000046"), 0x02, 0x20, 0, 0, 0, 0, 0, 1, 0)
info = struct.pack("<IIIIIII", 0x1C + len(path) + 1, 0x1C, 1, 0, 0x1C, 0, 0x1C + len(path)) + path + b"\0"
open(sys.argv[1], "wb").write(header + info)
PY
fi

export HOME=$home
unset XDG_CONFIG_HOME XDG_DATA_HOME
export KOLVANE_HOME=$work/C/Kolvane KOLVANE_CONFIG=$work/config TMPDIR=$work/C/Temp XDG_RUNTIME_DIR=$work/config
export LANG=${LANG:-en_US.UTF-8}
if [ -n "${KOLVANE_SCREENSHOTS_SCREEN:-}" ] && [ -n "${DISPLAY:-}" ]; then
  # tools/screenshots-wm.sh runs a display with a window manager: take the screen itself.
  "$exe" "$out"
elif command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1024x768x24" "$exe" "$out"
else
  QT_QPA_PLATFORM=offscreen "$exe" "$out"
fi
ls -1 "$out"/*.png
