#!/usr/bin/env bash
# Saves and reopens Ardour 7 sessions holding Tvk3, headless, and checks that
# the reopened session renders as the session did before it was saved.
#
#   bash tools/ardour_reopen.sh [BUILD] [WORKDIR]
#
# BUILD is the build folder (default: build/ or build-test/, whichever is
# newer; its Tvk3.vst3 and Tvk3NKS.so are loaded), WORKDIR (default:
# BUILD/ardour-reopen; refused when it holds other files) keeps the renders,
# so that they can be listened to. The run works in a folder of its own
# beside WORKDIR, which takes WORKDIR's place at the end. Needs ardour7-lua and
# sox; not part of CI. The audio engine is a JACK server on its dummy driver
# when jackd is installed, else Ardour's own dummy backend. Everything Ardour writes (its configuration, plug-in cache,
# sessions) stays inside WORKDIR. It fails when a session cannot be made or
# reopened, when a render before saving is silent, and when a reopened
# session renders differently.
#
# Sessions, each rendered (4 s, 44.1 kHz, float WAV) before saving and again
# after reopening in a new Ardour process:
#   untouched   Tvk3 inserted on a MIDI track, nothing touched;
#   edited      the pattern edited (12 steps), a wave chosen, "Slide Time" and
#               "Resonance" set and "CutOff" automated (a ramp, played back);
#   vst2-disto  the VST2 plug-in (Tvk3NKS.so) with distortion on, one session
#               per type 0 to 7 (SESSIONS="vst2-disto3 ..." picks some).
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=ardour_reopen
. tools/ardour_common.sh

require ardour7-lua:ardour sox:sox
require_scanners
BUILD=$(find_build "${1:-}" Tvk3.vst3/Contents/x86_64-linux/Tvk3.so Tvk3NKS.so)
BUNDLE=$BUILD/Tvk3.vst3
VST2=$BUILD/Tvk3NKS.so
work_folder "${2:-}" "$BUILD/ardour-reopen"
echo "$NAME: build $BUILD; working in $WORK; logs and renders go to $OUT at the end"
RATE=44100
FRAMES=$((4 * RATE))
PRESET=7e1c0a52-5d38-4a4e-9a43-3f1d2b9c7a10

# A private home: the bundle, a float WAV export preset, Ardour's caches.
export HOME="$WORK/home"
unset TVK3_DATA_DIR TVK3_CONFIG_DIR XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME/.vst3" "$HOME/.lxvst" "$HOME/.config/ardour7/export" "$WORK/sessions" "$WORK/renders"
cp -r "$BUNDLE" "$HOME/.vst3/Tvk3.vst3"
cp "$VST2" "$HOME/.lxvst/Tvk3NKS.so"
export LXVST_PATH="$HOME/.lxvst"
cat >"$HOME/.config/ardour7/export/tvk3-float.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$PRESET" name="Tvk3 float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
EOF

scan_plugins "$WORK" "$HOME/.vst3/Tvk3.vst3" "$HOME/.lxvst/Tvk3NKS.so"

# A JACK server of our own on the dummy driver (a long client timeout: a busy
# machine loads sessions slowly), started again after Ardour aborted: a client
# that died may leave the server unable to take the next one.
start_jack() {
  if [ -n "${JACKD:-}" ]; then
    kill -9 "$JACKD" 2>/dev/null || true
    wait "$JACKD" 2>/dev/null || true
  fi
  jackd -n "$JACK_DEFAULT_SERVER" -t 20000 -d dummy -r "$RATE" -p 512 >"$WORK/jackd.log" 2>&1 &
  JACKD=$!
  PIDS+=("$JACKD")
  sleep 2
  kill -0 "$JACKD" 2>/dev/null || die "jackd did not start (see $WORK/jackd.log)"
}
JACKD=""
if command -v jackd >/dev/null; then
  BACKEND=JACK
  export JACK_DEFAULT_SERVER="tvk3-reopen-$$"
  start_jack
else
  BACKEND="None (Dummy)"
fi

# Lua shared by both phases.
common_lua() {
  cat <<EOF
AudioEngine:set_backend("$BACKEND", "", "")
AudioEngine:set_sample_rate($RATE)
AudioEngine:start(false)
function render(name)
  local e = Session:simple_export()
  e:set_folder("$WORK/renders")
  e:set_name(name)
  e:set_range(0, $FRAMES)
  assert(e:set_preset("$PRESET"), "no export preset")
  assert(e:run_export(), "export failed")
  -- Ardour's export object must go while the session still exists.
  e = nil
  collectgarbage()
  -- the export is named after the preset's label field
  os.rename("$WORK/renders/export.wav", "$WORK/renders/" .. name .. ".wav")
end
-- Parameter index of a title, as Ardour numbers them.
function param(proc, title)
  local plug = proc:to_insert():plugin(0)
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(j) == title then return j end
  end
  error("no parameter " .. title)
end
EOF
}

run_lua() { # name script [session folder to clear before a retry]
  local log="$WORK/$1.log" attempt
  # On a busy machine the JACK server may drop Ardour during an export, and
  # Ardour's export (or Ardour itself) aborts now and then: try again.
  local rc
  for attempt in 1 2 3; do
    [ -n "${3:-}" ] && rm -rf "$3"
    rc=0
    timeout 300 ardour7-lua "$2" >"$log" 2>&1 || rc=$?
    if [ $rc -eq 0 ] && ! grep -q "^Error:" "$log"; then
      return 0
    fi
    cp "$log" "$log.attempt$attempt"
    # Aborted (a signal), hung (stopped by timeout) or dropped by JACK.
    [ $rc -gt 128 ] && [ $rc -ne 137 ] || [ $rc -eq 124 ] || grep -q "JACK HALTED\|export failed" "$log" || break
    echo "ardour_reopen: $1: Ardour stopped (status $rc) or its export aborted, trying again" >&2
    [ "$BACKEND" = JACK ] && start_jack
  done
  echo "ardour_reopen: $1 failed (see $(shown "$log"))" >&2
  tail -5 "$log" >&2
  exit 1
}

make_session() { # name edit(0|1|vst2 distortion type 0..7 as "v<type>")
  local name=$1 edit=$2 lua="$WORK/$1-save.lua" type=VST3 disto=-1
  case $edit in v*) type=LXVST disto=${edit#v} edit=0 ;; esac
  { common_lua; cat <<EOF
assert(create_session("$WORK/sessions/$name", "$name", $RATE), "cannot create the session")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Bass",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
local route = Session:route_by_name("Bass")
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tvk3", ARDOUR.PluginType.$type, "")
assert(not proc:isnil(), "Tvk3 ($type) not found")
route:add_processor_by_index(proc, 0, nil, true)
if $disto >= 0 then
  -- VST2 parameter indices are the parameter ids: 22 "Disto", 23 "Disto Select".
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 22, 1), "cannot set Disto")
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 23, $disto / 7), "cannot set Disto Select")
end
if $edit == 1 then
  ARDOUR.LuaAPI.set_processor_param(proc, param(proc, "Nb Step"), 12)
  ARDOUR.LuaAPI.set_processor_param(proc, param(proc, "Waveform2"), 5 / 31)
  ARDOUR.LuaAPI.set_processor_param(proc, param(proc, "Slide Time"), 0.2)
  ARDOUR.LuaAPI.set_processor_param(proc, param(proc, "Resonance"), 0.8)
  local cutoff = param(proc, "CutOff")
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, cutoff)
  assert(not al:isnil(), "no automation list")
  local second = Temporal.timecnt_t($RATE)
  for i = 0, 8 do
    cl:add(Temporal.timepos_t(0) + second:scale(Temporal.ratio(i, 2)), 0.05 + 0.05 * i, false, true)
  end
  local ac = proc:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, cutoff), false)
  assert(not ac:isnil(), "no automation control")
  ac:set_automation_state(ARDOUR.AutoState.Play)
end
ARDOUR.LuaAPI.usleep(200000)
render("before")
Session:save_state("", false, false, false, false, false)
close_session()
EOF
  } >"$lua"
  run_lua "$name-save" "$lua" "$WORK/sessions/$name"
}

reopen_session() { # name
  local name=$1 lua="$WORK/$1-reopen.lua"
  { common_lua; cat <<EOF
assert(load_session("$WORK/sessions/$name", "$name"), "cannot load the session")
ARDOUR.LuaAPI.usleep(200000)
render("after")
close_session()
EOF
  } >"$lua"
  run_lua "$name-reopen" "$lua"
}

stat_of() { sox "$1" -n stat 2>&1 | awk -F: -v k="$2" '$1 ~ k {gsub(/ /, "", $2); print $2}'; }

status=0
for session in ${SESSIONS:-untouched edited vst2-disto0 vst2-disto1 vst2-disto2 vst2-disto3 vst2-disto4 vst2-disto5 vst2-disto6 vst2-disto7}; do
  edit=0
  [ "$session" = edited ] && edit=1
  case $session in vst2-disto*) edit=v${session#vst2-disto} ;; esac
  make_session "$session" "$edit"
  mv "$WORK/renders/before.wav" "$WORK/renders/$session-before.wav"
  reopen_session "$session"
  mv "$WORK/renders/after.wav" "$WORK/renders/$session-after.wav"
  before="$WORK/renders/$session-before.wav"
  after="$WORK/renders/$session-after.wav"
  diff=$(sox -m -v 1 "$before" -v -1 "$after" -n stat 2>&1 | awk -F: '/Maximum amplitude/ {gsub(/ /, "", $2); print $2}')
  min=$(sox -m -v 1 "$before" -v -1 "$after" -n stat 2>&1 | awk -F: '/Minimum amplitude/ {gsub(/ /, "", $2); print $2}')
  printf '%-10s RMS before %s, after %s; difference max %s min %s\n' "$session" \
    "$(stat_of "$before" 'RMS +amplitude')" "$(stat_of "$after" 'RMS +amplitude')" "$diff" "$min"
  awk -v a="$diff" -v b="$min" 'BEGIN { exit !(a + 0 == 0 && b + 0 == 0) }' || status=1
  # Identical silence proves nothing: the instrument must have played.
  if ! awk -v r="$(stat_of "$before" 'RMS +amplitude')" 'BEGIN { exit !(r + 0 > 0.001) }'; then
    echo "$NAME: $session: the render before saving is silent" >&2
    status=1
  fi
done
echo "renders in $OUT/renders"
[ $status -eq 0 ] && echo "reopened sessions render as saved" || echo "a reopened session renders differently"
exit $status
