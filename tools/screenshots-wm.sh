#!/usr/bin/env bash
# Pictures of the windows as a desktop shows them, window frames included: Xvfb with the
# openbox window manager on a 1366 x 768 and a 1920 x 1080 screen, in the light and the dark
# Fusion palette and the dark GTK theme, at scale 1 and 2 (OUT_DIR/SCREEN/THEME-SCALE/). Also starts the program three times to check it opens where it closed.
#   tools/screenshots-wm.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screenshots/wm)
# Needs the Debian packages xvfb, openbox, xdotool and x11-utils (qt6-gtk-platformtheme and
# gnome-themes-extra for the GTK picture).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
out=$(mkdir -p "${2:-$here/screenshots/wm}" && cd "${2:-$here/screenshots/wm}" && pwd)
for tool in Xvfb openbox xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshots-wm: $tool is missing" >&2; exit 1; }
done

# One display a screen size: a laptop's 1366 x 768 and a desktop's 1920 x 1080.
start_display() {  # WIDTHxHEIGHT
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  export DISPLAY=$display KOLVANE_SCREENSHOTS_SCREEN=1
}
stop_display() {
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
}
wm= xvfb=
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT

run() {  # NAME, then variables for the program
  local name=$1
  shift
  env "$@" "$here/tools/screenshots.sh" "$build" "$out/$name" >/dev/null
}
for screen in 1366x768 1920x1080; do
  start_display "$screen"
  run "$screen/light-1" QT_SCALE_FACTOR=1
  run "$screen/light-2" QT_SCALE_FACTOR=2
  run "$screen/dark-1" QT_SCALE_FACTOR=1 KOLVANE_SCREENSHOTS_PALETTE=dark
  run "$screen/dark-2" QT_SCALE_FACTOR=2 KOLVANE_SCREENSHOTS_PALETTE=dark
  if [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqgtk3.so ]; then
    run "$screen/gtk-dark-1" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
  fi
  [ "$screen" = 1920x1080 ] || stop_display
done
# Three starts in a row: each must open where the last one closed (the saved place is the
# frame's corner), at scale 1 and 2.
drift() {  # SCALE
  local work id
  work=$(mktemp -d)
  mkdir -p "$work/C/Kolvane" "$work/config"
  printf '[C]\npath=%s/C\ntype=fixed\n' "$work" > "$work/config/drives.ini"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QTM\\Kolvane\\1.3]\n"Left"="200"\n"Top"="150"\n' \
    > "$work/config/registry.reg"
  for start in 1 2 3; do
    KOLVANE_HOME=$work/C/Kolvane KOLVANE_CONFIG=$work/config XDG_RUNTIME_DIR=$work/config TMPDIR=$work/C \
      QT_SCALE_FACTOR=$1 "$build/bin/kolvane" >/dev/null 2>&1 &
    local pid=$!
    id=
    for _ in $(seq 50); do
      id=$(xdotool search --sync --onlyvisible --name '^Kolvane 1\.5$' 2>/dev/null | head -1) && [ -n "$id" ] && break
      sleep 0.1
    done
    sleep 1
    echo "scale $1 start $start: frame at $(xwininfo -id "$id" -frame | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x "," y}')"
    xdotool windowactivate --sync "$id" key --clearmodifiers alt+x
    wait "$pid" || true
    echo "  saved $(grep -E '"(Left|Top)"' "$work/config/registry.reg" | tr '\n' ' ')"
  done
  rm -rf "$work"
}
drift 1
drift 2

stop_display
ls -1 "$out"/*/*/*.png
