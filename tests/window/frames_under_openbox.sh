#!/usr/bin/env bash
# Starts the built mekoru on its own X server under openbox and reads what the window manager
# allows on the main window and on the Select Function dialog (_NET_WM_ALLOWED_ACTIONS, which
# openbox sets on each window it manages): both are fixed-size frames, so neither may be resized
# or maximised. openbox drops resize, and with it maximise, for a window whose normal hints give
# the same minimum and maximum size; it keeps minimise and close for every normal and dialog
# window whatever the window asks, so those are not checked here.
# Skips (77) without Xvfb, openbox, xprop or xdotool.
#
# Arguments: MEKORU MEKORU_CLI
set -uo pipefail

mekoru=$(realpath "$1") cli=$(realpath "$2")
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

T=$(mktemp -d /tmp/mekoru-frames-test.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A display number of the server's own choosing, so parallel runs do not meet.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$T/display" >"$T/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || { cat "$T/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$T/display")

openbox --sm-disable >"$T/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# A virtual card as the card and a card image as the file, so All Copy is enabled at once.
export ASAN_OPTIONS=detect_leaks=0 HOME=$T/home XDG_CONFIG_HOME=$T/home/.config QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/mekoru"
"$cli" make-sample "$T/card.mcr" >/dev/null && "$cli" make-sample "$T/file.mcr" >/dev/null ||
  { echo "FAIL: make-sample" >&2; exit 1; }
printf '[Zelvio Version]\nVer=1.1\n[Port]\nDevice=virtual:%s\n' "$T/card.mcr" >"$XDG_CONFIG_HOME/mekoru/Mekoru.ini"
(cd "$T" && exec "$mekoru" "$T/file.mcr") >"$T/mekoru.log" 2>&1 &
pids+=($!)

# The window of that name once openbox has set its allowed actions.
managed() {
  local id
  for id in $(xdotool search --name "^$1\$" 2>/dev/null); do
    if xprop -id "$id" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q '= '; then echo "$id"; return 0; fi
  done
  return 1
}
wait_for() {  # name, [tenths of a second]
  local id
  for _ in $(seq "${2:-150}"); do id=$(managed "$1") && { echo "$id"; return 0; }; sleep 0.1; done
  return 1
}

check() {  # name, window id
  local actions
  actions=$(xprop -id "$2" _NET_WM_ALLOWED_ACTIONS)
  echo "$1: $actions"
  grep -q '_NET_WM_ACTION_MOVE' <<<"$actions" || fail "$1 cannot be moved"
  for action in _NET_WM_ACTION_RESIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
    grep -q "$action\b" <<<"$actions" && fail "$1 allows $action"
  done
}

main=$(wait_for Mekoru) || { cat "$T/mekoru.log" >&2; echo "FAIL: no main window" >&2; exit 1; }
check "main window" "$main"

# MemCard Access reads the card; then All Copy opens Select Function.
xdotool windowactivate --sync "$main" key alt+m 2>/dev/null
dialog=
for _ in $(seq 20); do
  xdotool key alt+a
  dialog=$(wait_for "Select Function" 10) && break
done
if [ -n "$dialog" ]; then
  check "Select Function" "$dialog"
  grep -q 'window id' <<<"$(xprop -id "$dialog" WM_TRANSIENT_FOR)" || fail "Select Function is not transient for the main window"
else
  cat "$T/mekoru.log" >&2
  fail "All Copy did not open Select Function"
fi

exit $((failures > 0))
