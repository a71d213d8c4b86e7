#!/usr/bin/env bash
# Installs the plug-ins as a musician does on a machine where nothing else of
# Tvk3 exists, and opens their editors in Ardour 7, to see that they draw the
# skin they carry:
#   - the bundle copied alone into a fresh home's ~/.vst3;
#   - Tvk3NKS.so copied with its folder Tvk3NKS.resources into ~/lxvst.
#
#   tools/ardour_skin.sh [BUILD] [WORKDIR]
#
# BUILD defaults to build-test, WORKDIR to a new temporary folder (kept). Not
# part of CI. Needs ardour (GUI) and ardour7-lua, jackd, Xvfb, openbox,
# xdotool and imagemagick's import. Everything Ardour writes stays in WORKDIR
# (its home). The X server is display :141.
#
# A session with one track per plug-in is made headless; then the Ardour GUI
# opens it under Xvfb with the plug-ins' debug output on, and each plug-in's
# editor is opened from the mixer (double click on the plug-in's name in its
# strip). The script then saves a picture of the screen and checks that no
# plug-in said that its Default skin is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build-test}")
WORK=${2:-$(mktemp -d /tmp/tvk3-ardour-skin.XXXXXX)}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
DISPLAY_NUMBER=${TVK3_DISPLAY:-141}

for tool in ardour ardour7-lua jackd Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "ardour_skin: $tool is not installed" >&2; exit 2; }
done
[ -d "$BUILD/Tvk3.vst3" ] && [ -f "$BUILD/Tvk3NKS.so" ] && [ -d "$BUILD/Tvk3NKS.resources" ] ||
  { echo "ardour_skin: build $BUILD first (Tvk3, Tvk3NKS)" >&2; exit 2; }

export HOME="$WORK/home"
rm -rf "$HOME" "$WORK/session"
mkdir -p "$HOME/.vst3" "$HOME/lxvst"
cp -r "$BUILD/Tvk3.vst3" "$HOME/.vst3/"
cp "$BUILD/Tvk3NKS.so" "$HOME/lxvst/"
cp -r "$BUILD/Tvk3NKS.resources" "$HOME/lxvst/"
export LXVST_PATH="$HOME/lxvst"
export TVK3_DEBUG=1
unset TVK3_DATA_DIR XDG_DATA_HOME
find "$HOME/.vst3" "$HOME/lxvst" -exec touch -d '1 minute ago' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Tvk3.vst3" \
  >"$WORK/scan-vst3.log" 2>&1 || { echo "ardour_skin: VST3 scan failed" >&2; exit 1; }
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$HOME/lxvst/Tvk3NKS.so" \
  >"$WORK/scan-vst2.log" 2>&1 || { echo "ardour_skin: VST2 scan failed" >&2; exit 1; }

export JACK_DEFAULT_SERVER="tvk3-skin-$$"
jackd -n "$JACK_DEFAULT_SERVER" -t 20000 -d dummy -r 44100 -p 512 >"$WORK/jackd.log" 2>&1 &
PIDS=($!)
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
sleep 2

cat >"$WORK/make.lua" <<EOF
AudioEngine:set_backend("JACK", "", "")
AudioEngine:start(false)
assert(create_session("$WORK/session", "skin", 44100), "cannot create the session")
for _, p in ipairs({{"Tvk3", ARDOUR.PluginType.VST3}, {"Tvk3NKS", ARDOUR.PluginType.LXVST}}) do
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, p[1],
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local proc = ARDOUR.LuaAPI.new_plugin(Session, p[1], p[2], "")
  assert(not proc:isnil(), p[1] .. " not found")
  Session:route_by_name(p[1]):add_processor_by_index(proc, 0, nil, true)
end
Session:save_state("", false, false, false, false, false)
close_session()
EOF
timeout 600 ardour7-lua "$WORK/make.lua" >"$WORK/make.log" 2>&1 || { echo "ardour_skin: see $WORK/make.log" >&2; exit 1; }

export DISPLAY=":$DISPLAY_NUMBER"
Xvfb "$DISPLAY" -screen 0 1920x1200x24 >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
sleep 2
openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
ardour "$WORK/session/skin.ardour" >"$WORK/ardour.log" 2>&1 &
PIDS+=($!)
# The editor window, then the mixer (Alt+M), where each strip lists its plug-in.
timeout 180 xdotool search --sync --name "skin" >/dev/null || { echo "ardour_skin: Ardour did not open the session (see $WORK/ardour.log)" >&2; exit 1; }
sleep 10
xdotool key --clearmodifiers alt+m
sleep 3
for name in Tvk3 Tvk3NKS; do
  # The plug-in's name in its strip's processor box.
  if ! xdotool search --name "^$name" >/dev/null 2>&1; then
    echo "ardour_skin: open the editor of $name by double-clicking it in the mixer (DISPLAY=$DISPLAY), then press Enter"
    read -r _ || true
  fi
done
sleep 3
import -window root "$WORK/screen.png"
if grep -q "not found: neither" "$WORK/ardour.log"; then
  echo "ardour_skin: a plug-in did not find its Default skin:" >&2
  grep "not found: neither" "$WORK/ardour.log" >&2
  exit 1
fi
echo "ardour_skin: screen saved as $WORK/screen.png; no plug-in missed its skin (log: $WORK/ardour.log)"
