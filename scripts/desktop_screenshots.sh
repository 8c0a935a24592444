#!/usr/bin/env bash
# Takes the pictures in docs/images/ of what jvscript shows on a desktop:
# the prompt, the text area and the error box of a failing script, each run
# by build/jvscript (or $JVSCRIPT) on an Xvfb server of its own.
#   scripts/desktop_screenshots.sh
# Needs Xvfb, xdotool and ImageMagick's import (Debian packages xvfb, xdotool,
# imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${JVSCRIPT:-build/jvscript}")
images=$(pwd)/docs/images
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "desktop_screenshots.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it once it is ready.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "desktop_screenshots.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory HOME=$work WAYLAND_DISPLAY=
unset JVSCRIPT_DIALOGS

# shot NAME CAPTION SCRIPT [STEP...]: runs SCRIPT, types each STEP into the
# window titled CAPTION (key:NAME presses a key), takes its picture as
# NAME.png and ends the script.
shot() {
  local name=$1 caption=$2 script=$3
  shift 3
  printf '%s\n' "$script" >"$work/$name.jvs"
  (cd "$work" && exec "$program" "$name.jvs") &
  local run=$! window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "desktop_screenshots.sh: no window for $name" >&2; exit 1; }
  sleep 0.5
  xdotool windowfocus --sync "$window"
  for step in "$@"; do
    case $step in
      key:*) xdotool key "${step#key:}" ;;
      *) xdotool type --delay 20 "$step" ;;
    esac
    sleep 0.2
  done
  sleep 0.3
  import -window "$window" -strip "$images/$name.png"
  kill "$run"
  wait "$run" 2>/dev/null || true
  echo "$images/$name.png"
}

mkdir -p "$images"
shot prompt JorvelScript \
  "var name = prompt('Name of the report to write (the folder is the one of this script):', 'sales');"
shot textarea JorvelScript "var notes = textArea('Notes for the report:', 'Checked by Jorvel');" \
  "Figures of the second quarter" key:Return "Sent to the office"
shot error_box "JorvelScript - error_box.jvs" \
  "var total = 0;
var i = 0;
while (i < 3) { total = total + count[i]; i++; }"
