#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine (as root) and for developers:
#   tools/run.sh demo      install what is missing, build Release, install the bundle
#                          (which carries the Default skin and the factory patterns)
#                          into ~/.vst3/ and the VST2 plug-in with its folder
#                          Tvk3NKS.resources into ~/.vst/, and render demo.wav
#                          through the test host
#   tools/run.sh test      install what is missing, build and run the whole test suite
#   tools/run.sh sanitize  the test suite under AddressSanitizer and UBSan
#   tools/run.sh tsan      the modules and the threading tests under ThreadSanitizer:
#                          the UI side and the audio thread on one instance for
#                          TVK3_STRESS_SECONDS (default 20) seconds, two instances'
#                          editors driven on two threads at once, and both VST2
#                          builds (Tvk3NKS.so and the VST3 module's VST2 entry)
#                          driven by an audio thread and a UI side for
#                          TVK3_STRESS_VST2_SECONDS (default 3) seconds each,
#                          no report allowed
#   tools/run.sh bench     build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcairo2-dev libpng-dev libfontconfig-dev
  libx11-dev libxcb1-dev libx11-xcb-dev libxtst-dev libxcb-xtest0-dev
  libtinyxml2-dev fonts-liberation2 fonts-dejavu-core fonts-wine
  xvfb xauth sox midicsv libxml2-utils clang locales valgrind python3-msgpack
  zenity xdotool
)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}

build() { # build-dir cmake-args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  demo)
    setup
    build build -DCMAKE_BUILD_TYPE=Release -DTVK3_TESTS=OFF -DTVK3_BENCH=OFF
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Tvk3.vst3"
    cp -r build/Tvk3.vst3 "$HOME/.vst3/"
    mkdir -p "$HOME/.vst"
    install -m 0755 build/Tvk3NKS.so "$HOME/.vst/Tvk3NKS.so"
    rm -rf "$HOME/.vst/Tvk3NKS.resources"
    cp -r build/Tvk3NKS.resources "$HOME/.vst/"
    build/tools/tvk3-host --bundle "$HOME/.vst3/Tvk3.vst3" --demo --out demo.wav
    echo "Installed $HOME/.vst3/Tvk3.vst3 and $HOME/.vst/Tvk3NKS.so and rendered demo.wav"
    ;;
  test)
    setup
    build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir build-test --output-on-failure -j "$JOBS"
    ;;
  sanitize)
    setup
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DTVK3_SANITIZE=ON -DTVK3_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp" \
      ctest --test-dir build-asan --output-on-failure -j "$JOBS"
    ;;
  tsan)
    setup
    cmake -S "$ROOT" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVK3_TSAN=ON -DTVK3_BENCH=OFF
    cmake --build build-tsan -j "$JOBS" --target Tvk3 tests_threads Tvk3NKS tests_vst2 tests_vst2wrap
    mkdir -p build-tsan/test-root
    # Newer kernels randomise more address bits than the sanitizer's shadow
    # layout allows: run without address randomisation where that is possible.
    norandom=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
      TVK3_STRESS_SECONDS="${TVK3_STRESS_SECONDS:-20}" TVK3_TEST_ROOT="$ROOT/build-tsan/test-root" \
      "${norandom[@]}" build-tsan/tests/tests_threads
    # The VST2 plug-in object and the VST3 module's VST2 entry: audio thread
    # and UI side on one instance.
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
      TVK3_TEST_ROOT="$ROOT/build-tsan/test-root" TVK3_STRESS_VST2_SECONDS="${TVK3_STRESS_VST2_SECONDS:-3}" \
      "${norandom[@]}" build-tsan/tests/tests_vst2 --gtest_filter='Vst2Ownership.*:Vst2FilesWhileBlocksRun.*:Vst2Races.*'
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
      TVK3_TEST_ROOT="$ROOT/build-tsan/test-root" TVK3_STRESS_VST2_SECONDS="${TVK3_STRESS_VST2_SECONDS:-3}" \
      "${norandom[@]}" build-tsan/tests/tests_vst2wrap --gtest_filter='Vst2WrapDrive.AudioThread*:Vst2NeverSilent.*:Vst2HostOrders.*:Vst2HostRaces.*:Vst2RealTimeHost.*:Vst2CloseWhileTicking.*:Vst2HostLock.*'
    ;;
  bench)
    setup
    build build -DCMAKE_BUILD_TYPE=Release -DTVK3_TESTS=OFF
    build/bench/tvk3_bench
    # Wall clock and instruction counts per frame (callgrind counts are stable
    # on a shared machine), then the start-up times and memory per instance.
    echo
    echo "== engine cost per output frame (44.1 kHz, 512-frame stereo blocks, start-up phrase playing)"
    # voice: the instrument as created; hotvalve: Hot Valve 4x, REVERB,
    # ECHOVERB, SYNTHVERB and the delay; costliest: Clip Inferno 4x,
    # 4BAND-FUZZ, REVERB, SYNTHVERB and the ping-pong low-pass delay.
    for c in voice hotvalve costliest; do
      build/bench/tvk3_cost render "$c" 10 11
      ir=$(valgrind --tool=callgrind --toggle-collect=tvk3CostRender --callgrind-out-file=/dev/null \
             build/bench/tvk3_cost render "$c" 10 1 2>&1 | awk '/Collected :/ {print $4}')
      frames=$(( 10 * 44100 / 512 * 512 ))
      echo "case $c: $(( ir / frames )) instructions/frame (callgrind)"
    done
    echo
    echo "== instance start-up (create to connected) and memory"
    build/bench/tvk3_cost startup build/Tvk3.vst3 8
    ;;
  *)
    echo "usage: tools/run.sh demo|test|sanitize|tsan|bench" >&2
    exit 2
    ;;
esac
