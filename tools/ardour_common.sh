# Shared by tools/ardour_*.sh (sourced, not run): what they need, where the
# build is, a private Ardour home that starts without its first-run window,
# and a private X server with a window manager. Set NAME (the script's name)
# before sourcing; the script runs from the repository's root.

# Messages name files where they are once the run is over (see work_folder).
shown() {
  local text=$*
  [ -z "${WORK:-}" ] || [ -z "${OUT:-}" ] || text=${text//"$WORK"/"$OUT"}
  printf '%s\n' "$text"
}
say() { echo "$NAME: $(shown "$*")"; }
die() { echo "$NAME: $(shown "$*")" >&2; exit 1; }

# require PROGRAM:PACKAGE ...: stops (status 2) naming every program that is
# missing and the Debian package that brings it (the command to install them:
# with sudo unless run as root, which may have no sudo).
require() {
  local need missing=() packages=()
  for need in "$@"; do
    if ! command -v "${need%%:*}" >/dev/null 2>&1; then
      missing+=("${need%%:*}")
      packages+=("${need#*:}")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$NAME: these programs are missing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo "
    echo "$NAME: install them with: ${sudo}apt-get install $(printf '%s\n' "${packages[@]}" | sort -u | tr '\n' ' ')" >&2
    exit 2
  fi
}

# find_build FOLDER FILE...: the build folder holding every FILE (paths
# relative to it). FOLDER is the one the user named; when empty, the newer of
# build/ (made by `bash tools/run.sh demo`) and build-test/ (made by
# `bash tools/run.sh test`) that holds them all. Stops (status 2) saying what
# to run when there is none. Prints the folder's absolute path.
find_build() {
  local named=$1 dir file ok best="" candidates=()
  shift
  if [ -n "$named" ]; then candidates=("$named"); else candidates=(build build-test); fi
  for dir in "${candidates[@]}"; do
    ok=1
    for file in "$@"; do [ -e "$dir/$file" ] || ok=0; done
    [ $ok = 1 ] || continue
    if [ -z "$best" ] || [ "$dir/$1" -nt "$best/$1" ]; then best=$dir; fi
  done
  if [ -z "$best" ]; then
    if [ -n "$named" ]; then
      echo "$NAME: the build folder $named does not hold: $*" >&2
    else
      echo "$NAME: no build found: neither build/ nor build-test/ holds: $*" >&2
      echo "$NAME: run \`bash tools/run.sh demo\` (or \`bash tools/run.sh test\`) first, or name a build folder" >&2
    fi
    exit 2
  fi
  realpath "$best"
}

# work_folder NAMED DEFAULT: sets OUT, the folder this run's files are left
# in (NAMED, else DEFAULT), and WORK, a new folder of this run's own beside it
# (OUT.run-XXXXXX) that the run writes into, so that runs side by side never
# share one. At exit keep_work puts WORK in OUT's place (an earlier run's
# files there go). A named folder holding files of anything but an earlier
# run is refused, never emptied.
RUN_MARK=.tvk3-ardour-run
WORK=""
OUT=""
work_folder() {
  local out=${1:-$2}
  if [ -n "$1" ] && ! ours_or_empty "$out"; then
    echo "$NAME: $out holds other files: name a new or empty folder" >&2
    exit 2
  fi
  mkdir -p "$(dirname "$out")"
  OUT=$(realpath -m "$out")
  WORK=$(mktemp -d "$OUT.run-XXXXXX") || die "cannot make a folder beside $OUT"
  chmod 755 "$WORK" # as mkdir makes it, not private as mktemp does
  touch "$WORK/$RUN_MARK"
}

# ours_or_empty FOLDER: true when FOLDER is missing, empty, or an earlier
# run's.
ours_or_empty() {
  [ ! -e "$1" ] || [ -e "$1/$RUN_MARK" ] || { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
}

# keep_work: at exit, once every process of the run has ended, the run's
# folder takes OUT's place; runs ending at the same moment take turns (a
# lock on the folder above), and the last one's files stay. When OUT holds
# other files by now, WORK stays where it is, and the script says so.
keep_work() {
  local lock old=""
  [ -n "$WORK" ] && [ -d "$WORK" ] || return 0
  exec {lock}<"$(dirname "$OUT")"
  flock "$lock" || true
  if ! ours_or_empty "$OUT"; then
    echo "$NAME: $OUT holds other files: this run's files are in $WORK" >&2
  else
    if [ -e "$OUT" ]; then
      # An earlier run's files: moved aside, removed below.
      old=$(mktemp -d "$OUT.old-XXXXXX") || old=""
      [ -z "$old" ] || mv -T "$OUT" "$old" || { rmdir "$old"; old=""; }
    fi
    if mv -T "$WORK" "$OUT" 2>/dev/null; then
      WORK=""
    else
      echo "$NAME: could not move this run's files to $OUT: they are in $WORK" >&2
    fi
  fi
  exec {lock}<&-
  [ -z "$old" ] || rm -rf "$old"
}

# ardour_home HOME: a home whose Ardour 7 configuration says the first run is
# done and picks the dummy audio backend, so that Ardour opens a session
# without asking anything.
ardour_home() {
  mkdir -p "$1/.config/ardour7"
  touch "$1/.config/ardour7/.a7"
  cat >"$1/.config/ardour7/config" <<'EOF'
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
}

# Processes started by start_x and run_ardour, and the X lock file start_x
# wrote; ended and removed by stop_all (and on exit).
PIDS=()
XLOCK=""
stop_all() {
  local p i
  if [ ${#PIDS[@]} -gt 0 ]; then
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    # A server stuck with a dead client may not end on TERM.
    for ((i = 0; i < 50; i++)); do
      for p in "${PIDS[@]}"; do kill -0 "$p" 2>/dev/null && break; done
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    PIDS=()
  fi
  release_display
}
trap 'stop_all; keep_work' EXIT

# claim_display N PID: writes the lock file of display N for the server PID,
# as an X server does for itself, unless one is there. A server started with
# -displayfd takes its number by its sockets alone and writes no lock file,
# so programs that take the first number without one (xvfb-run, "Xvfb :N"
# after a look at /tmp) would take its display too and put their window
# manager and clients on it. A lock file of a process that is gone is
# replaced; one of a live process (another server starting on the same number
# right now) means the display is not ours alone.
claim_display() {
  local n=$1 pid=$2 lock=/tmp/.X$1-lock owner
  if ! (set -o noclobber; printf '%10d\n' "$pid" >"$lock") 2>/dev/null; then
    owner=$(tr -dc 0-9 <"$lock" 2>/dev/null || true)
    [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null && return 1
    rm -f "$lock"
    (set -o noclobber; printf '%10d\n' "$pid" >"$lock") 2>/dev/null || return 1
  fi
  chmod 444 "$lock" 2>/dev/null || true
  XLOCK="$lock $pid"
}

# release_display: removes the lock file claim_display wrote, when it still
# names our server.
release_display() {
  local lock pid
  [ -n "$XLOCK" ] || return 0
  read -r lock pid <<<"$XLOCK"
  [ "$(tr -dc 0-9 <"$lock" 2>/dev/null)" = "$pid" ] && rm -f "$lock"
  XLOCK=""
}

# start_x WORKDIR: an Xvfb server with openbox on it; exports DISPLAY. The
# server is on TVK3_DISPLAY when that is set; else Xvfb takes a display no
# other server holds and names it (-displayfd), and claim_display marks it
# taken for programs that look for lock files, so no other program can take
# it in between. -noreset: the probes below come and go, and a server that
# resets when its last client leaves drops a client still connecting. A try
# whose window manager is not our openbox (another program's on that
# display) is started again on another display.
start_x() {
  local work=$1 try before=${#PIDS[@]} p
  for try in 1 2 3; do
    start_x_once "$work" && return 0
    say "$(tail -1 "$work/start-x.log") (try $try)"
    for p in "${PIDS[@]:$before}"; do kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    PIDS=("${PIDS[@]:0:$before}")
    release_display
    sleep 1
  done
  die "$(tail -1 "$work/start-x.log")"
}

start_x_once() {
  local work=$1 i xvfb n wm
  : >"$work/start-x.log"
  rm -f "$work/display"
  if [ -n "${TVK3_DISPLAY:-}" ]; then
    Xvfb "$TVK3_DISPLAY" -screen 0 1920x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    PIDS+=($!)
    export DISPLAY=$TVK3_DISPLAY
  else
    # Xvfb writes the display number it chose once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    PIDS+=($xvfb)
    for ((i = 0; i < 600; i++)); do
      [ -s "$work/display" ] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    n=$(tr -dc 0-9 <"$work/display")
    [ -n "$n" ] || { echo "Xvfb did not start (see $work/xvfb.log)" >"$work/start-x.log"; return 1; }
    claim_display "$n" "$xvfb" ||
      { echo "another X server was starting on display :$n at the same time" >"$work/start-x.log"; return 1; }
    export DISPLAY=":$n"
  fi
  for ((i = 0; i < 600; i++)); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo >/dev/null 2>&1 ||
    { echo "the X server $DISPLAY did not answer (see $work/xvfb.log)" >"$work/start-x.log"; return 1; }
  openbox >"$work/openbox.log" 2>&1 &
  wm=$!
  PIDS+=($wm)
  # The window manager is up once it announces itself on the root window,
  # and it is ours when the root window names our openbox.
  for ((i = 0; i < 600; i++)); do
    kill -0 "$wm" 2>/dev/null || break
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      [ "$(xprop -root _OPENBOX_PID 2>/dev/null | tr -dc 0-9)" = "$wm" ] && return 0
    fi
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY (see $work/openbox.log)" >"$work/start-x.log"
  return 1
}

# wait_window PATTERN SECONDS: the id of a visible window whose name matches.
wait_window() {
  local i w
  for ((i = 0; i < $2 * 4; i++)); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.25
  done
  return 1
}

# scan_plugins LOGDIR MODULE...: Ardour's scanner on each module (.vst3
# bundle or VST2 .so), so that Ardour finds them in its cache. Ardour trusts
# its cache only when it is newer than the module.
scan_plugins() {
  local logs=$1 module scanner
  shift
  for module in "$@"; do
    find "$module" -exec touch -d '1 minute ago' {} +
    case $module in
      *.vst3) scanner=ardour-vst3-scanner ;;
      *) scanner=ardour-vst-scanner ;;
    esac
    LD_LIBRARY_PATH=/usr/lib/ardour7 "/usr/lib/ardour7/$scanner" -f "$module" >"$logs/scan-$(basename "$module").log" 2>&1 ||
      die "Ardour's scanner failed on $module (see $logs/scan-$(basename "$module").log)"
  done
}

# The scanners come with Debian's ardour package.
require_scanners() {
  [ -x /usr/lib/ardour7/ardour-vst3-scanner ] && [ -x /usr/lib/ardour7/ardour-vst-scanner ] ||
    { echo "$NAME: missing: Ardour 7's plug-in scanners in /usr/lib/ardour7 (Debian package ardour)" >&2; exit 2; }
}

# make_lua_session LOG SCRIPT FOLDER: runs the Lua SCRIPT with ardour7-lua (headless)
# to make the session FOLDER; Ardour aborts now and then by itself, so a
# failed run is tried again (three tries, FOLDER removed before each).
make_lua_session() {
  local log=$1 script=$2 folder=$3 try rc
  for try in 1 2 3; do
    rm -rf "$folder"
    rc=0
    timeout 600 ardour7-lua "$script" >"$log" 2>&1 || rc=$?
    if [ $rc -eq 0 ] && ! grep -q "^Error:" "$log"; then return 0; fi
    cp "$log" "$log.try$try"
    # An assertion of the script (a plug-in not found) does not go away.
    grep -q "not found\|cannot create" "$log" && break
    say "ardour7-lua stopped (status $rc), trying again"
  done
  tail -5 "$log" >&2
  die "the session was not made (see $log)"
}

# start_ardour SESSION_FILE LOG: the Ardour GUI on SESSION_FILE (under
# start_x's server), answering its notices (a changed engine device) until
# its main window shows; sets ARDOUR (its process) and MAIN (the window).
# Ardour aborts now and then by itself while it starts: tried three times.
start_ardour() {
  local file=$1 log=$2 title try i w
  title="^$(basename "$file" .ardour) - Ardour$"
  for try in 1 2 3; do
    ardour "$file" >"$log" 2>&1 &
    ARDOUR=$!
    PIDS=("$ARDOUR" "${PIDS[@]}")
    MAIN=""
    for ((i = 0; i < 480; i++)); do
      kill -0 "$ARDOUR" 2>/dev/null || break
      MAIN=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)
      [ -n "$MAIN" ] && return 0
      for w in $(xdotool search --onlyvisible --name "^$" 2>/dev/null || true); do
        xdotool windowactivate --sync "$w" key Return 2>/dev/null || true
      done
      sleep 0.5
    done
    kill "$ARDOUR" 2>/dev/null || true
    wait "$ARDOUR" 2>/dev/null || true
    cp "$log" "$log.try$try"
    say "Ardour did not open the session (try $try; see $log.try$try)"
  done
  die "Ardour did not open $file"
}

# stop_ardour: ends the Ardour that start_ardour started (when it still runs)
# and forgets it, so that a script can open Ardour again.
stop_ardour() {
  local p i rest=()
  [ -n "${ARDOUR:-}" ] || return 0
  kill "$ARDOUR" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    kill -0 "$ARDOUR" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$ARDOUR" 2>/dev/null || true
  wait "$ARDOUR" 2>/dev/null || true
  for p in "${PIDS[@]}"; do [ "$p" = "$ARDOUR" ] || rest+=("$p"); done
  PIDS=("${rest[@]}")
  ARDOUR=""
}

# mixer_entries WORKDIR COUNT: once the mixer shows (Alt+M), the places of its
# strips' plug-in entries (Ardour draws an active plug-in before the fader in
# #693131), one per strip, left to right: on the first row of that colour in
# the mixer's picture, the plain parts right of the names, runs of 20 pixels
# or more. Sets ROW and STARTS (their left ends); waits up to a minute for
# COUNT of them.
mixer_entries() {
  local work=$1 count=$2 n
  STARTS=()
  ROW=0
  for ((n = 0; n < 60 && ${#STARTS[@]} < count; n++)); do
    sleep 1
    import -window root "$work/mixer.png"
    convert "$work/mixer.png" txt:- | awk -F'[,: ]+' '/#693131/ {print $1, $2}' >"$work/entries.txt"
    [ -s "$work/entries.txt" ] || continue
    ROW=$(sort -k2n "$work/entries.txt" | head -1 | cut -d' ' -f2)
    mapfile -t STARTS < <(awk -v y="$ROW" '$2 == y {print $1}' "$work/entries.txt" | sort -n |
      awk 'NR > 1 && $1 != last + 1 { if (last - first >= 20) print first; first = $1 }
           NR == 1 {first = $1} {last = $1} END { if (last - first >= 20) print first }')
  done
}
