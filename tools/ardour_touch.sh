#!/usr/bin/env bash
# Writes automation in Ardour 7 by hand, as a musician does: Tvk3 on a MIDI
# track, its "CutOff" lane in Touch mode, the transport rolling, and a drag of
# the cutoff knob in the plug-in's own window (Xvfb, openbox, xdotool). Ardour
# writes a Touch lane only between the plug-in's begin and end of an edit
# gesture; the script counts the points written to the lane in the saved
# session, for the VST3 plug-in and for the VST2 plug-in Tvk3NKS.so.
#
#   tools/ardour_touch.sh [BUNDLE] [VST2MODULE] [WORKDIR]
#
# Run it after "bash tools/run.sh demo" (README): BUNDLE defaults to the
# installed ~/.vst3/Tvk3.vst3 (else build/Tvk3.vst3), VST2MODULE to
# ~/.vst/Tvk3NKS.so (else build/Tvk3NKS.so), WORKDIR to a new temporary
# folder (kept: Ardour's logs, the sessions, a picture after each drag). Needs
# ardour, ardour7-lua, Xvfb, openbox, xdotool and xwininfo; not part of CI.
# Everything Ardour and the plug-in write stays inside WORKDIR (a private
# HOME). Uses the X display :54 (TVK3_ARDOUR_DISPLAY to change it); KINDS="VST3"
# or KINDS="LXVST" runs one of the two. Exits 0 when both lanes got points,
# 1 when one got none or Ardour failed, 2 when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
me=ardour_touch
pick() { # first existing path
  local p
  for p in "$@"; do [ -e "$p" ] && { realpath "$p"; return 0; }; done
  return 1
}
BUNDLE=${1:-$(pick "$HOME/.vst3/Tvk3.vst3" build/Tvk3.vst3 || true)}
VST2=${2:-$(pick "$HOME/.vst/Tvk3NKS.so" build/Tvk3NKS.so || true)}
WORK=${3:-$(mktemp -d /tmp/tvk3-ardour-touch.XXXXXX)}
export DISPLAY=${TVK3_ARDOUR_DISPLAY:-:54}

for tool in ardour ardour7-lua Xvfb openbox xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "$me: $tool is not installed" >&2; exit 2; }
done
[ -n "$BUNDLE" ] && [ -d "$BUNDLE" ] ||
  { echo "$me: no Tvk3.vst3 (neither ~/.vst3/Tvk3.vst3 nor build/Tvk3.vst3): run 'bash tools/run.sh demo' first" >&2; exit 2; }
[ -n "$VST2" ] && [ -f "$VST2" ] ||
  { echo "$me: no Tvk3NKS.so (neither ~/.vst/Tvk3NKS.so nor build/Tvk3NKS.so): run 'bash tools/run.sh demo' first" >&2; exit 2; }
BUNDLE=$(realpath "$BUNDLE")
VST2=$(realpath "$VST2")
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

# A private home with both plug-ins (the VST2 one with the skin beside it).
export HOME="$WORK/home"
rm -rf "$HOME" "$WORK"/session-*
mkdir -p "$HOME/.vst3" "$HOME/.lxvst" "$HOME/.config/ardour7"
cp -r "$BUNDLE" "$HOME/.vst3/Tvk3.vst3"
cp "$VST2" "$HOME/.lxvst/Tvk3NKS.so"
[ -d "${VST2%.so}.resources" ] && cp -r "${VST2%.so}.resources" "$HOME/.lxvst/"
export LXVST_PATH="$HOME/.lxvst"
# Ardour trusts its plug-in cache only when it is newer than the module.
find "$HOME/.vst3" "$HOME/.lxvst" -exec touch -d '1 minute ago' {} +
# No first-run wizard; the dummy backend shown and chosen.
touch "$HOME/.config/ardour7/.a7"
cat >"$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="44100" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Tvk3.vst3" \
  >"$WORK/scanner.log" 2>&1 || { echo "$me: Ardour's VST3 scan failed (see $WORK/scanner.log)" >&2; exit 1; }
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$HOME/.lxvst/Tvk3NKS.so" \
  >"$WORK/scanner-vst2.log" 2>&1 || { echo "$me: Ardour's VST2 scan failed (see $WORK/scanner-vst2.log)" >&2; exit 1; }

PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1920x1200x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
sleep 2
kill -0 "${PIDS[0]}" 2>/dev/null || { echo "$me: Xvfb did not start on $DISPLAY (see $WORK/xvfb.log)" >&2; exit 1; }
openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
sleep 1

# A session with Tvk3 of the kind on a MIDI track, its CutOff lane in Touch
# mode (the only lane in that mode); writes its parameter index into
# WORK/KIND.param.
make_session() { # kind
  local kind=$1 dir="$WORK/session-$1"
  cat >"$WORK/make-$kind.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session("$dir", "touch", 44100), "cannot create the session")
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
local f = io.open("$WORK/$kind.param", "w")
f:write(tostring(cutoff))
f:close()
Session:save_state("", false, false, false, false, false)
close_session()
EOF
  timeout 300 ardour7-lua "$WORK/make-$kind.lua" >"$WORK/make-$kind.log" 2>&1 && [ -s "$WORK/$kind.param" ] ||
    { echo "$me: $kind: the session was not made (see $WORK/make-$kind.log)" >&2; return 1; }
}

# Waits for a visible window whose name matches; prints its id.
wait_window() { # pattern seconds
  local i w
  for ((i = 0; i < $2 * 4; i++)); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.25
  done
  return 1
}

# The points written to the plug-in's lanes in Touch mode in the saved session.
count_points() { # session-file
  python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
n = 0
for p in root.iter("Processor"):
    if p.get("name") != "Tvk3":
        continue
    for lane in p.iter("AutomationList"):
        if lane.get("state") == "Touch":
            events = lane.find("events")
            if events is not None and events.text:
                n += sum(1 for line in events.text.splitlines() if line.strip())
print(n)
EOF
}

# One run of Ardour on the session: the transport rolls, the cutoff knob is
# dragged up and down, the session is saved. Prints the points written; a
# non-zero status when Ardour did not get that far.
touch_run() { # kind attempt
  local kind=$1 dir="$WORK/session-$1" log="$WORK/ardour-$1-$2.log" main="" plugin="" i w
  ardour "$dir/touch.ardour" >"$log" 2>&1 &
  local ardour_pid=$!
  PIDS=("$ardour_pid" "${PIDS[@]}")
  stop() { kill "$ardour_pid" 2>/dev/null || true; wait "$ardour_pid" 2>/dev/null || true; }
  for ((i = 0; i < 240; i++)); do
    kill -0 "$ardour_pid" 2>/dev/null || { echo "$me: $kind: Ardour ended (see $log)" >&2; return 1; }
    main=$(xdotool search --onlyvisible --name "^touch - Ardour$" 2>/dev/null | head -1 || true)
    [ -n "$main" ] && break
    # Notices on the way (a changed engine device): answered.
    for w in $(xdotool search --onlyvisible --name "^$" 2>/dev/null || true); do
      xdotool windowactivate --sync "$w" key Return 2>/dev/null || true
    done
    sleep 0.5
  done
  [ -n "$main" ] || { echo "$me: $kind: Ardour's window did not appear" >&2; stop; return 1; }
  sleep 3
  xdotool windowactivate --sync "$main" key alt+m # the mixer
  sleep 2
  # The strip's first processor is Tvk3: a double click opens its editor.
  local X Y WIDTH HEIGHT SCREEN WINDOW try
  eval "$(xdotool getwindowgeometry --shell "$main")"
  for try in 1 2 3; do
    xdotool mousemove $((X + 328)) $((Y + 167)) sleep 0.3 click 1 sleep 0.1 click 1
    plugin=$(wait_window "Tvk3 \\(by Sorvell\\)" 8 || true)
    [ -n "$plugin" ] && break
  done
  [ -n "$plugin" ] || { echo "$me: $kind: the plug-in's window did not open" >&2; stop; return 1; }
  sleep 3
  # The view: the window's child below Ardour's tool bar, at its zoom.
  local child vw vx vy
  child=$(xwininfo -id "$plugin" -children | awk '/^     0x/ && $0 !~ /1x1\+/ {print $1; exit}')
  [ -n "$child" ] || { echo "$me: $kind: no view in the plug-in's window" >&2; stop; return 1; }
  read -r vw vx vy <<<"$(xwininfo -id "$child" | awk '/^  Width:/ {w=$2}
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print w, x, y}')"
  echo "$me: $kind: the view is $vw pixels wide at $vx, $vy" >&2
  at() { awk -v a="$1" -v w="$vw" -v o="$2" 'BEGIN {printf "%d", o + a * w / 660}'; }
  # The transport rolls (space in the main window), then the drag: the
  # cutoff knob (its centre at 127, 193 of the 660 x 440 layout) up by 40
  # and back down, pressed all along.
  xdotool windowactivate --sync "$main" key space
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
  kill -0 "$ardour_pid" 2>/dev/null ||
    { echo "$me: $kind: Ardour crashed during the drag (see $log; Ardour 7.3 crashes when a VST2 editor begins an edit gesture on a lane in Touch mode)" >&2; return 3; }
  # What the drag left on the screen, when ImageMagick is there.
  command -v import >/dev/null && import -window "$plugin" "$WORK/$kind-$2-drag.png" 2>/dev/null || true
  xdotool windowactivate --sync "$main" key space # stop
  sleep 1
  local saved
  saved=$(stat -c %Y "$dir/touch.ardour")
  sleep 1
  xdotool windowactivate --sync "$main" key ctrl+s
  sleep 3
  [ "$(stat -c %Y "$dir/touch.ardour")" != "$saved" ] ||
    { echo "$me: $kind: Ardour did not save the session" >&2; stop; return 1; }
  xdotool windowactivate --sync "$main" key ctrl+q
  for ((i = 0; i < 40; i++)); do
    kill -0 "$ardour_pid" 2>/dev/null || break
    sleep 0.25
  done
  stop
  count_points "$dir/touch.ardour"
}

status=0
for kind in ${KINDS:-VST3 LXVST}; do
  make_session "$kind" || { status=1; continue; }
  points=""
  # Ardour aborts now and then by itself: try again.
  for attempt in 1 2 3; do
    rc=0
    points=$(touch_run "$kind" "$attempt") || rc=$?
    [ $rc -eq 0 ] && break
    points=""
    # A crash during the drag is no accident: it comes back every time.
    [ $rc -eq 3 ] && break
    echo "$me: $kind: attempt $attempt did not finish, trying again" >&2
    make_session "$kind" || break
  done
  if [ -z "$points" ]; then
    echo "$kind: Ardour did not get through the drag (logs in $WORK)"
    status=1
  elif [ "$points" -gt 0 ]; then
    echo "$kind: $points automation points written to the CutOff lane (Touch)"
  else
    echo "$kind: NO automation points written to the CutOff lane (Touch)"
    status=1
  fi
done
echo "sessions and logs in $WORK"
exit $status
