#!/usr/bin/env bash
# Opens Tvk3's editor in Ardour 7's own plug-in window under Xvfb and checks
# what a musician sees: a click on a step changes the saved state, and every
# view size of the settings page (100, 125, 150, 200 %) resizes Ardour's
# window to the view's size, up and down, in any order, also after the
# editor is opened again at a stored size.
#
#   bash tools/ardour_editor_sizes.sh [BUILD] [WORKDIR]
#
# BUILD is the build folder (default: build/ or build-test/, whichever is
# newer; its skin-root gives the "Default" skin), WORKDIR (default:
# BUILD/ardour-editor-sizes; refused when it holds other files) keeps
# pictures of every step and Ardour's log. The run works in a folder of its
# own beside WORKDIR, which takes WORKDIR's place at the end. Needs ardour,
# ardour7-lua, Xvfb, openbox, xdotool, x11-utils and ImageMagick; not part of
# CI. Everything Ardour and the plug-in write stays inside WORKDIR (a private
# HOME); with TVK3_ARDOUR_CARRIED_SKIN=1 no skin is installed there. The X
# server takes a free display (TVK3_DISPLAY to choose one).
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=ardour_editor_sizes
. tools/ardour_common.sh

require ardour:ardour ardour7-lua:ardour Xvfb:xvfb openbox:openbox xdotool:xdotool xwininfo:x11-utils \
  xprop:x11-utils xdpyinfo:x11-utils import:imagemagick python3:python3
require_scanners
BUILD=$(find_build "${1:-}" Tvk3.vst3/Contents/x86_64-linux/Tvk3.so skin-root/Sorvell/Tvk3/Assets/Default/background.png)
BUNDLE=$BUILD/Tvk3.vst3
SKIN=$BUILD/skin-root/Sorvell/Tvk3/Assets/Default
work_folder "${2:-}" "$BUILD/ardour-editor-sizes"
echo "$NAME: build $BUILD; working in $WORK; logs and pictures go to $OUT at the end"

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.local/share/Sorvell/Tvk3/Assets" "$WORK/pictures"
unset TVK3_DATA_DIR TVK3_CONFIG_DIR XDG_DATA_HOME XDG_CONFIG_HOME
cp -r "$BUNDLE" "$HOME/.vst3/Tvk3.vst3"
# TVK3_ARDOUR_CARRIED_SKIN=1: the bundle alone, as a user copies it; the
# editor then draws from the skin the bundle carries.
if [ "${TVK3_ARDOUR_CARRIED_SKIN:-0}" != 1 ]; then
  cp -r "$SKIN" "$HOME/.local/share/Sorvell/Tvk3/Assets/Default"
fi
# No first-run window; the dummy backend shown and chosen.
ardour_home "$HOME"
scan_plugins "$WORK" "$HOME/.vst3/Tvk3.vst3"

# A session with Tvk3 on a MIDI track, made headless.
cat >"$WORK/make.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session("$WORK/session", "sizes", 44100), "cannot create the session")
Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Bass",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tvk3", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Tvk3 not found")
Session:route_by_name("Bass"):add_processor_by_index(proc, 0, nil, true)
Session:save_state("", false, false, false, false, false)
close_session()
EOF
make_lua_session "$WORK/make.log" "$WORK/make.lua" "$WORK/session"

start_x "$WORK"
start_ardour "$WORK/session/sizes.ardour" "$WORK/ardour.log"

fail() { echo "ardour_editor_sizes: $(shown "$*")" >&2; import -window root "$WORK/pictures/failure.png" || true; exit 1; }
sleep 3
xdotool windowactivate --sync "$MAIN" key alt+m # the mixer
mixer_entries "$WORK" 1
[ ${#STARTS[@]} = 1 ] || fail "${#STARTS[@]} plug-ins in the mixer's strips, not 1"

PLUGIN=""
open_editor() {
  PLUGIN=$(wait_window "Tvk3 \\(by Sorvell\\)" 1 || true)
  if [ -z "$PLUGIN" ]; then
    # The strip's first processor is Tvk3: a double click opens its editor
    # (the first click after the mixer appears may only focus it).
    local try
    for try in 1 2 3; do
      xdotool mousemove $((STARTS[0] + 10)) "$ROW" sleep 0.3 click 1 sleep 0.1 click 1
      PLUGIN=$(wait_window "Tvk3 \\(by Sorvell\\)" 8 || true)
      [ -n "$PLUGIN" ] && break
    done
    [ -n "$PLUGIN" ] || fail "the editor did not open (see $WORK/pictures/failure.png)"
  fi
  sleep 2
}
close_editor() {
  xdotool windowactivate --sync "$PLUGIN" key alt+F4
  for ((i = 0; i < 40; i++)); do
    xdotool search --onlyvisible --name "Tvk3 \\(by Sorvell\\)" >/dev/null 2>&1 || { sleep 1; return 0; }
    sleep 0.25
  done
  fail "the editor did not close"
}

# The window and the view in it: "W H VW VH VX VY" (the view is the window's
# child below Ardour's tool bar; VX VY its place on the screen).
geometry() {
  local w h child
  w=$(xwininfo -id "$PLUGIN" | awk '/^  Width:/ {print $2}')
  h=$(xwininfo -id "$PLUGIN" | awk '/^  Height:/ {print $2}')
  child=$(xwininfo -id "$PLUGIN" -children | awk '/^     0x/ && $0 !~ /1x1\+/ {print $1; exit}')
  [ -n "$child" ] || fail "no view in the editor window"
  echo "$w $h $(xwininfo -id "$child" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2}
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print w, h, x, y}')"
}
# Clicks at a point of the 660 x 440 layout, at the view's zoom.
click_layout() { # x y
  local g
  read -r _ _ vw _ vx vy <<<"$(geometry)"
  xdotool mousemove "$(awk -v a="$1" -v w="$vw" -v x="$vx" 'BEGIN {printf "%d", x + a * w / 660}')" \
    "$(awk -v a="$2" -v w="$vw" -v y="$vy" 'BEGIN {printf "%d", y + a * w / 660}')" click 1
  sleep 0.6
}
# The share of black pixels in the view's last row.
black_last_row() {
  read -r _ _ vw vh vx vy <<<"$(geometry)"
  import -window root -crop "${vw}x1+${vx}+$((vy + vh - 1))" txt:- 2>/dev/null |
    awk 'NR > 1 { n++; if ($0 ~ /#000000/) b++ } END { printf "%.2f", n ? b / n : 1 }'
}

declare -A WIDTH=([100]=660 [125]=831 [150]=990 [200]=1320)
declare -A HEIGHT=([100]=440 [125]=554 [150]=660 [200]=880)
declare -A ITEM_Y=([100]=119 [125]=144 [150]=168 [200]=192)
status=0
settings_open=0
shot=0
check_size() { # percent what
  local w h vw vh
  read -r w h vw vh _ _ <<<"$(geometry)"
  shot=$((shot + 1))
  import -window "$PLUGIN" "$WORK/pictures/$(printf %02d $shot)-$2-$1.png" 2>/dev/null || true
  local verdict=ok
  if [ "$vw" != "${WIDTH[$1]}" ] || [ "$vh" != "${HEIGHT[$1]}" ] || [ "$w" != "$vw" ] || [ "$h" -lt "$vh" ] ||
    [ "$h" -gt $((vh + 80)) ]; then
    verdict=WRONG
    status=1
  fi
  printf '%-28s %4s %%: view %4sx%-4s window %4sx%-4s %s\n' "$2" "$1" "$vw" "$vh" "$w" "$h" "$verdict"
}
choose_size() { # percent
  if [ $settings_open = 0 ]; then
    click_layout 636 17  # the settings button
    click_layout 167 47  # GRAPHICS
    settings_open=1
  fi
  click_layout 329 95    # VIEW SIZE
  click_layout 317 "${ITEM_Y[$1]}"
  sleep 2
  check_size "$1" "chosen"
}
close_settings() {
  [ $settings_open = 1 ] && click_layout 635 18
  settings_open=0
}
plugin_state() {
  python3 - "$WORK/session/sizes.ardour" <<'EOF'
import hashlib, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for p in root.iter("Processor"):
    if p.get("name") == "Tvk3":
        print(hashlib.sha1(ET.tostring(p)).hexdigest())
EOF
}
save_session() {
  xdotool windowactivate --sync "$MAIN" key ctrl+s
  sleep 2
}

open_editor
check_size 125 "opened (default)"
# A step click changes the saved state: step 1's accent.
close_settings
save_session
before=$(plugin_state)
xdotool windowactivate --sync "$PLUGIN"
click_layout 79 252
save_session
after=$(plugin_state)
if [ -n "$before" ] && [ "$before" != "$after" ]; then
  echo "step click                  changes the saved state: ok"
else
  echo "step click                  changes the saved state: NO"
  status=1
fi

for pct in 200 100 150 125 200 150 100; do
  choose_size "$pct"
done
close_settings
close_editor
open_editor
check_size 100 "opened at the stored"
row=$(black_last_row)
echo "last row of the view        black share $row"
awk -v r="$row" 'BEGIN { exit !(r < 0.5) }' || status=1
choose_size 200
close_settings
close_editor
open_editor
check_size 200 "opened at the stored"
for pct in 100 125 200 150; do
  choose_size "$pct"
done
close_settings

xdotool windowactivate --sync "$MAIN" key ctrl+q
sleep 3
echo "pictures in $OUT/pictures"
[ $status -eq 0 ] && echo "every size resized Ardour's window to the view's size" || echo "some sizes were wrong"
exit $status
