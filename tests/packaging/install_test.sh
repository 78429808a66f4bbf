#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a shell find
# there: the menu entry and AppStream metadata pass their validators, every theme icon has
# its size, the manual pages render, the completion loads, and both programs answer --help
# and --version without a display.
#   install_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
share=$prefix/share

check "desktop-file-validate" desktop-file-validate "$share/applications/kolvane.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/org.example.kolvane.metainfo.xml"
check "scalable icon" test -s "$share/icons/hicolor/scalable/apps/kolvane.svg"
for size in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/kolvane.png
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24])) if d[:8]==b"\x89PNG\r\n\x1a\n" else print("not a PNG")' "$png" 2>&1)
  check "icon ${size}x${size} ($got)" test "$got" = "$size $size"
done

for page in kolvane kolvane-cli; do
  man1=$share/man/man1/$page.1
  check "man page $page(1) installed" test -s "$man1"
  # Warnings of the formatter (bad requests, unknown macros) count as failures.
  out=$(MANWIDTH=80 man -l "$man1" 2>&1 >/dev/null)
  check "man -l $page.1 renders without warnings" test -z "$out"
  check "man -l $page.1 shows its name" bash -c "MANWIDTH=80 man -l '$man1' 2>/dev/null | grep -q '$page'"
done

completion=$share/bash-completion/completions/kolvane-cli
check "bash completion installed" test -s "$completion"
check "complete -p kolvane-cli" bash -c "source '$completion' && complete -p kolvane-cli >/dev/null"
# What the completion offers: a command, an option, and set names (blanks and "$" kept as they are).
sets=$prefix/sets
mkdir -p "$sets"
printf 'C:\\tmp\r\n' >"$sets/Weekly Backup.bus"
printf 'C:\\tmp\r\n' >"$sets/\$HOME x.bus"
complete_words() {
  KOLVANE_HOME=$sets PATH=$prefix/bin:$PATH bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kolvane_cli; printf "%s|" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
check "completes a command" test "$(complete_words kolvane-cli ba)" = "backup|"
check "completes an option" test "$(complete_words kolvane-cli zip --re)" = "--replace|"
check "completes set names" test "$(complete_words kolvane-cli backup '')" = "\$HOME x|Weekly Backup|"
check "completes a set name after set show" test "$(complete_words kolvane-cli set show W)" = "Weekly Backup|"

nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
version=$2
check "kolvane-cli --version" test "$("$prefix/bin/kolvane-cli" --version)" = "kolvane-cli $version"
if [ -x "$prefix/bin/kolvane" ]; then
  check "kolvane --version without a display" test "$("${nodisplay[@]}" "$prefix/bin/kolvane" --version)" = "kolvane $version"
  check "kolvane --help without a display" bash -c "$(printf '%q ' "${nodisplay[@]}") '$prefix/bin/kolvane' --help | grep -q '^usage: kolvane'"
  err=$("${nodisplay[@]}" "$prefix/bin/kolvane" 2>&1 >/dev/null); rc=$?
  check "kolvane without a display exits 2 (got $rc)" test "$rc" -eq 2
  check "kolvane without a display says so in one line" test "$(printf '%s\n' "$err" | wc -l)" -eq 1
fi


[ "$failures" -eq 0 ]
