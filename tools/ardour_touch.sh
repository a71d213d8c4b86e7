#!/usr/bin/env bash
# Writes automation in Ardour 7 by hand, as a musician does: Tvk3 on a MIDI
# track, its "CutOff" lane in Touch mode, the transport rolling, and a drag of
# the cutoff knob in the plug-in's own window. Ardour writes a Touch lane only
# between the plug-in's begin and end of an edit gesture; the script counts
# the points of that lane in the saved session whose value differs from the
# lane's starting value (a roll alone leaves guard points at that value) and
# prints them.
#
#   bash tools/ardour_touch.sh [BUILD] [WORKDIR]
#
# BUILD is the build folder (default: build/ or build-test/, whichever is
# newer; its Tvk3.vst3, Tvk3NKS.so and Tvk3NKS.resources are loaded), WORKDIR
# (default: BUILD/ardour-touch; refused when it holds other files) keeps the
# sessions, Ardour's logs and a picture after each drag. The run works in a
# folder of its own beside WORKDIR, which takes WORKDIR's place at the end.
# Needs ardour and ardour7-lua, Xvfb, openbox, xdotool, x11-utils, ImageMagick
# and python3; not part of CI. Everything Ardour and the plug-ins write stays
# inside WORKDIR (a private HOME). The X server takes a free display
# (TVK3_DISPLAY to choose one).
#
# KINDS lists the plug-ins to run: VST3 (Tvk3.vst3, the default) and LXVST
# (the VST2 plug-in Tvk3NKS.so). The VST2 run is skipped unless asked for
# (KINDS="VST3 LXVST"): Ardour 7.3 (Debian 12) crashes, by a fault of its own,
# when a VST2 editor begins an edit gesture on a lane in Touch or Latch mode,
# so on that Ardour it fails and would say nothing of the plug-in.
#
# Exit status: 0 when every run wrote points that differ from the lane's
# starting value; 1 when a run wrote none, or Ardour did not get through the
# drag (it crashed, or the session was not saved); 2 when a program or the
# build is missing, or KINDS names another kind.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=ardour_touch
. tools/ardour_common.sh

KINDS=${KINDS:-VST3}
for kind in $KINDS; do
  case $kind in VST3 | LXVST) ;; *) echo "$NAME: KINDS: $kind is neither VST3 nor LXVST" >&2; exit 2 ;; esac
done
require ardour:ardour ardour7-lua:ardour Xvfb:xvfb openbox:openbox xdotool:xdotool xwininfo:x11-utils \
  xprop:x11-utils xdpyinfo:x11-utils import:imagemagick convert:imagemagick python3:python3
require_scanners
BUILD=$(find_build "${1:-}" Tvk3.vst3/Contents/x86_64-linux/Tvk3.so Tvk3NKS.so Tvk3NKS.resources)
work_folder "${2:-}" "$BUILD/ardour-touch"
echo "$NAME: build $BUILD; working in $WORK; sessions, logs and pictures go to $OUT at the end"

# A private home with both plug-ins (the VST2 one with its skin beside it).
export HOME="$WORK/home"
unset TVK3_DATA_DIR TVK3_CONFIG_DIR XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME/.vst3" "$HOME/.lxvst"
cp -r "$BUILD/Tvk3.vst3" "$HOME/.vst3/"
cp "$BUILD/Tvk3NKS.so" "$HOME/.lxvst/"
cp -r "$BUILD/Tvk3NKS.resources" "$HOME/.lxvst/"
export LXVST_PATH="$HOME/.lxvst"
ardour_home "$HOME"
scan_plugins "$WORK" "$HOME/.vst3/Tvk3.vst3" "$HOME/.lxvst/Tvk3NKS.so"
start_x "$WORK"

# A session with Tvk3 of the kind on a MIDI track, its CutOff lane in Touch
# mode (the only lane in that mode). Made in a subshell: a session that
# cannot be made fails this kind, not the other.
make_session() { # kind
  local kind=$1
  cat >"$WORK/make-$kind.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session("$WORK/session-$kind", "touch", 44100), "cannot create the session")
Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Bass",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tvk3", ARDOUR.PluginType.$kind, "")
assert(not proc:isnil(), "Tvk3 ($kind) not found")
Session:route_by_name("Bass"):add_processor_by_index(proc, 0, nil, true)
local plug = proc:to_insert():plugin(0)
local cutoff = -1
for j = 0, plug:parameter_count() - 1 do
  if plug:parameter_label(j) == "CutOff" then cutoff = j end
end
assert(cutoff >= 0, "no CutOff parameter")
local ac = proc:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, cutoff), false)
assert(not ac:isnil(), "no CutOff automation control")
ac:set_automation_state(ARDOUR.AutoState.Touch)
Session:save_state("", false, false, false, false, false)
close_session()
EOF
  (make_lua_session "$WORK/make-$kind.log" "$WORK/make-$kind.lua" "$WORK/session-$kind") || return 1
  # The session as made: the lane's starting value is the control's value in it.
  cp "$WORK/session-$kind/touch.ardour" "$WORK/made-$kind.ardour"
}

# The points of the plug-in's lane in Touch mode in the saved session, and
# how many of them differ from the lane's starting value (that of its control
# in the session as made): "CHANGED ALL START".
count_points() { # made-session-file saved-session-file
  python3 - "$1" "$2" <<'EOF'
import sys, xml.etree.ElementTree as ET

def touch_lanes(path):
    root = ET.parse(path).getroot()
    for p in root.iter("Processor"):
        if p.get("name") != "Tvk3":
            continue
        values = {c.get("parameter"): c.get("value") for c in p.iter("Controllable")}
        for lane in p.iter("AutomationList"):
            if lane.get("state") == "Touch":
                yield lane, values

made = {lane.get("automation-id"): values for lane, values in touch_lanes(sys.argv[1])}
changed = total = 0
start = None
for lane, _ in touch_lanes(sys.argv[2]):
    lane_id = lane.get("automation-id")  # "parameter-N"
    start = float(made[lane_id][lane_id.split("-")[-1]])
    events = lane.find("events")
    for line in (events.text or "").splitlines() if events is not None else []:
        if line.strip():
            total += 1
            if abs(float(line.split()[1]) - start) > 1e-9:
                changed += 1
print(changed, total, start)
EOF
}

# One run of Ardour on the session: the transport rolls, the cutoff knob is
# dragged up and down, the session is saved. Sets POINTS to the points
# written. Returns 1 when Ardour did not get that far, 3 when it crashed
# during the drag.
touch_run() { # kind attempt
  local kind=$1 file="$WORK/session-$1/touch.ardour" log="$WORK/ardour-$1-$2.log" plugin="" try
  POINTS=""
  start_ardour "$file" "$log"
  sleep 3
  xdotool windowactivate --sync "$MAIN" key alt+m # the mixer
  mixer_entries "$WORK" 1
  [ ${#STARTS[@]} = 1 ] ||
    { echo "$NAME: $kind: ${#STARTS[@]} plug-ins in the mixer's strip, not 1 (see $OUT/mixer.png)" >&2; stop_ardour; return 1; }
  # A double click on the strip's entry opens the editor (the first click
  # after the mixer appears may only focus it).
  for try in 1 2 3; do
    xdotool mousemove $((STARTS[0] + 10)) "$ROW" sleep 0.3 click 1 sleep 0.1 click 1
    plugin=$(wait_window "Tvk3 \\(by Sorvell\\)" 8 || true)
    [ -n "$plugin" ] && break
  done
  [ -n "$plugin" ] || { echo "$NAME: $kind: the plug-in's window did not open" >&2; stop_ardour; return 1; }
  sleep 3
  # The view: the window's child below Ardour's tool bar, at its zoom.
  local child vw vx vy
  child=$(xwininfo -id "$plugin" -children | awk '/^     0x/ && $0 !~ /1x1\+/ {print $1; exit}')
  [ -n "$child" ] || { echo "$NAME: $kind: no view in the plug-in's window" >&2; stop_ardour; return 1; }
  read -r vw vx vy <<<"$(xwininfo -id "$child" | awk '/^  Width:/ {w=$2}
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print w, x, y}')"
  say "$kind: the view is $vw pixels wide at $vx, $vy"
  at() { awk -v a="$1" -v w="$vw" -v o="$2" 'BEGIN {printf "%d", o + a * w / 660}'; }
  # The transport rolls (space in the main window), then the drag: the
  # cutoff knob (its centre at 127, 193 of the 660 x 440 layout) up by 40
  # and back down, pressed all along.
  xdotool windowactivate --sync "$MAIN" key space
  sleep 1
  xdotool windowactivate --sync "$plugin"
  sleep 0.5
  local kx ky step
  kx=$(at 127 "$vx")
  ky=$(at 193 "$vy")
  xdotool mousemove "$kx" "$ky" sleep 0.2 mousedown 1
  for step in $(seq 2 2 40) $(seq 38 -2 10); do
    xdotool mousemove "$kx" $((ky - step)) sleep 0.08
  done
  xdotool mouseup 1
  sleep 1
  if ! kill -0 "$ARDOUR" 2>/dev/null; then
    stop_ardour
    if [ "$kind" = LXVST ]; then
      echo "$NAME: $kind: Ardour crashed during the drag (see $(shown "$log")): Ardour 7.3 crashes when a VST2 editor begins an edit gesture on a lane in Touch mode" >&2
    else
      echo "$NAME: $kind: Ardour crashed during the drag (see $(shown "$log"))" >&2
    fi
    return 3
  fi
  import -window "$plugin" "$WORK/$kind-$2-drag.png" 2>/dev/null || true
  xdotool windowactivate --sync "$MAIN" key space # stop
  sleep 1
  local saved i
  saved=$(stat -c %Y "$file")
  sleep 1
  xdotool windowactivate --sync "$MAIN" key ctrl+s
  sleep 3
  [ "$(stat -c %Y "$file")" != "$saved" ] ||
    { echo "$NAME: $kind: Ardour did not save the session" >&2; stop_ardour; return 1; }
  xdotool windowactivate --sync "$MAIN" key ctrl+q
  for ((i = 0; i < 40; i++)); do
    kill -0 "$ARDOUR" 2>/dev/null || break
    sleep 0.25
  done
  stop_ardour
  POINTS=$(count_points "$WORK/made-$kind.ardour" "$file")
}

status=0
case " $KINDS " in
  *" LXVST "*) ;;
  *) echo "LXVST: skipped (Ardour 7.3 crashes when a VST2 editor begins an edit on a Touch lane; KINDS=\"VST3 LXVST\" runs it)" ;;
esac
for kind in $KINDS; do
  make_session "$kind" || { status=1; continue; }
  POINTS=""
  # Ardour aborts now and then by itself: try again.
  for attempt in 1 2 3; do
    rc=0
    touch_run "$kind" "$attempt" || rc=$?
    [ $rc -eq 0 ] && break
    # A crash during the drag is no accident: it comes back every time.
    [ $rc -eq 3 ] && break
    say "$kind: attempt $attempt did not finish, trying again" >&2
    make_session "$kind" || break
  done
  if [ -z "$POINTS" ]; then
    echo "$kind: Ardour did not get through the drag (logs in $OUT)"
    status=1
  else
    read -r changed total start <<<"$POINTS"
    if [ "$changed" -gt 0 ]; then
      echo "$kind: $changed automation points written to the CutOff lane (Touch) away from its starting value $start ($total points in all)"
    else
      echo "$kind: NO automation points away from the CutOff lane's starting value $start ($total points in all, Touch)"
      status=1
    fi
  fi
done
echo "sessions and logs in $OUT"
exit $status
