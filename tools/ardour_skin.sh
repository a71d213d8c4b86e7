#!/usr/bin/env bash
# Installs the plug-ins as a musician does on a machine where nothing else of
# Tvk3 exists, opens both editors in Ardour 7 and compares their pictures:
#   - the bundle copied alone into a fresh home's ~/.vst3;
#   - Tvk3NKS.so copied with its folder Tvk3NKS.resources into ~/lxvst.
#
#   bash tools/ardour_skin.sh [BUILD] [WORKDIR]
#
# BUILD is the build folder (default: build/ or build-test/, whichever is
# newer); WORKDIR (default: BUILD/ardour-skin; refused when it holds other
# files) holds the fresh home, the session, Ardour's log and the pictures.
# The run works in a folder of its own beside WORKDIR, which takes WORKDIR's
# place at the end. Not part of CI. Needs
# ardour and ardour7-lua, Xvfb, openbox, xdotool, x11-utils and ImageMagick.
# The X server takes a free display (TVK3_DISPLAY to choose one).
#
# A session with one MIDI track per plug-in ("VST3" and "VST2") is made
# headless; then the Ardour GUI opens it under Xvfb with the plug-ins' debug
# output on, and each plug-in's editor is opened from the mixer (a double
# click on the plug-in's entry in its strip). It fails when an editor does not
# open, when a plug-in says its Default skin is missing, when an editor's
# picture is nearly one colour, or when the two editors' pictures differ.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=ardour_skin
. tools/ardour_common.sh

require ardour:ardour ardour7-lua:ardour Xvfb:xvfb openbox:openbox xdotool:xdotool xwininfo:x11-utils \
  xprop:x11-utils xdpyinfo:x11-utils import:imagemagick compare:imagemagick
require_scanners
BUILD=$(find_build "${1:-}" Tvk3.vst3/Contents/x86_64-linux/Tvk3.so Tvk3NKS.so Tvk3NKS.resources)
work_folder "${2:-}" "$BUILD/ardour-skin"
echo "$NAME: build $BUILD; working in $WORK; logs and pictures go to $OUT at the end"

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/lxvst"
cp -r "$BUILD/Tvk3.vst3" "$HOME/.vst3/"
cp "$BUILD/Tvk3NKS.so" "$HOME/lxvst/"
cp -r "$BUILD/Tvk3NKS.resources" "$HOME/lxvst/"
ardour_home "$HOME"
export LXVST_PATH="$HOME/lxvst"
export TVK3_DEBUG=1
unset TVK3_DATA_DIR TVK3_CONFIG_DIR XDG_DATA_HOME XDG_CONFIG_HOME
scan_plugins "$WORK" "$HOME/.vst3/Tvk3.vst3" "$HOME/lxvst/Tvk3NKS.so"

# Ardour lists both plug-ins as "Tvk3"; the type tells them apart.
cat >"$WORK/make.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session("$WORK/session", "skin", 44100), "cannot create the session")
for _, p in ipairs({{"VST3", ARDOUR.PluginType.VST3}, {"VST2", ARDOUR.PluginType.LXVST}}) do
  Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, p[1],
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tvk3", p[2], "")
  assert(not proc:isnil(), "Tvk3 (" .. p[1] .. ") not found")
  Session:route_by_name(p[1]):add_processor_by_index(proc, 0, nil, true)
end
Session:save_state("", false, false, false, false, false)
close_session()
EOF
make_lua_session "$WORK/make.log" "$WORK/make.lua" "$WORK/session"

start_x "$WORK"
start_ardour "$WORK/session/skin.ardour" "$WORK/ardour.log"
sleep 3
xdotool windowactivate --sync "$MAIN" key alt+m # the mixer
mixer_entries "$WORK" 2
[ ${#STARTS[@]} = 2 ] || die "${#STARTS[@]} plug-ins in the mixer's strips, not 2 (see $WORK/mixer.png)"

# The editor's view: the plug-in window's child below Ardour's tool bar.
# Prints "ID W H".
editor_view() { # window
  local child
  child=$(xwininfo -id "$1" -children | awk '/^     0x/ && $0 !~ /1x1\+/ {print $1; exit}')
  [ -n "$child" ] || return 1
  echo "$child $(xwininfo -id "$child" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')"
}

status=0
i=0
for label in VST3 VST2; do
  x=${STARTS[$i]}
  i=$((i + 1))
  # A double click on the entry opens the editor (the first click after the
  # mixer appears may only focus it).
  WINDOW=""
  for try in 1 2 3; do
    xdotool mousemove $((x + 10)) "$ROW" sleep 0.3 click 1 sleep 0.1 click 1
    WINDOW=$(wait_window "^$label: Tvk3 " 15 || true)
    [ -n "$WINDOW" ] && break
  done
  [ -n "$WINDOW" ] || { import -window root "$WORK/failure.png"; die "the $label editor did not open (see $WORK/failure.png)"; }
  say "$label editor open: $(xdotool getwindowname "$WINDOW")"
  # Drawn once the skin's pictures are decoded: wait until two pictures a
  # second apart are the same.
  read -r VIEW W H <<<"$(editor_view "$WINDOW")" || die "no view in the $label editor"
  import -window "$VIEW" "$WORK/$label.png"
  for ((n = 0; n < 60; n++)); do
    sleep 1
    import -window "$VIEW" "$WORK/$label-next.png"
    [ "$(compare -metric AE "$WORK/$label.png" "$WORK/$label-next.png" null: 2>&1 || true)" = 0 ] && break
    mv "$WORK/$label-next.png" "$WORK/$label.png"
  done
  rm -f "$WORK/$label-next.png"
  colours=$(convert "$WORK/$label.png" -format %k info:)
  say "$label editor ${W}x$H, $colours colours: $WORK/$label.png"
  [ "$colours" -gt 200 ] || { echo "$NAME: the $label editor is nearly one colour: nothing drawn" >&2; status=1; }
  xdotool windowactivate --sync "$WINDOW" key alt+F4
  for ((n = 0; n < 40; n++)); do
    xdotool search --onlyvisible --name "^$label: Tvk3 " >/dev/null 2>&1 || break
    sleep 0.25
  done
done

if grep -q "not found: neither" "$WORK/ardour.log"; then
  echo "$NAME: a plug-in did not find its Default skin:" >&2
  grep "not found: neither" "$WORK/ardour.log" >&2
  status=1
fi
# Both editors draw the same skin for the same state: the same picture. The
# VST2 window's view may have a few black rows below the editor (Ardour's
# socket): the editor's own area, the VST3 view's size, is compared.
read -r W3 H3 <<<"$(identify -format '%w %h' "$WORK/VST3.png")"
read -r W2 H2 <<<"$(identify -format '%w %h' "$WORK/VST2.png")"
if [ "$W2" != "$W3" ] || [ "$H2" -lt "$H3" ] || [ "$H2" -gt $((H3 + 8)) ]; then
  echo "$NAME: the editors' sizes differ: VST3 ${W3}x$H3, VST2 ${W2}x$H2" >&2
  status=1
else
  convert "$WORK/VST2.png" -crop "${W3}x$H3+0+0" +repage "$WORK/VST2-editor.png"
  if ! diff=$(compare -metric AE "$WORK/VST3.png" "$WORK/VST2-editor.png" "$WORK/difference.png" 2>&1); then
    echo "$NAME: the VST3 and VST2 editors differ in $diff pixels (see $OUT/difference.png)" >&2
    status=1
  else
    say "the VST3 and VST2 editors show the same picture (${W3}x$H3)"
  fi
fi
xdotool windowactivate --sync "$MAIN" key ctrl+q 2>/dev/null || true
[ $status = 0 ] && say "both editors open and draw the skin they carry" || say "FAILED"
exit $status
