#!/usr/bin/env bash
# Sets up Vexa Saver on Debian 12: installs the packages it needs, builds it,
# then either starts the show in a window ("run"), runs every test ("test"),
# or makes the Debian package and the source tarball and checks the package
# ("package", in build-deb/). "sanitize" builds everything with AddressSanitizer
# and UBSan in build-sanitize/ and runs every test there; "fuzz" builds the
# fuzz targets with clang in build-fuzz/ and runs each for VEXA_FUZZ_SECONDS
# (default 60); "clang" builds the whole tree with clang in build-clang/
# (gcc builds the others), without running it; "bench" builds as "test" does
# and runs bench/compare-hacks.sh (the show beside XScreenSaver's GL hacks).
# Safe to run again: installed packages and an existing build are reused.
set -euo pipefail

what=${1:-run}
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libgl-dev libgl1-mesa-dri libx11-dev
  libopenal-dev libopenmpt-dev libsndfile1-dev libpng-dev zlib1g-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libwayland-dev wayland-protocols libdbus-1-dev libxss-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils xscreensaver xscreensaver-gl ffmpeg dbus-x11
  openmpt123 sox
  sway grim wtype xwayland mutter dbus-daemon dbus-bin
  clang libclang-rt-14-dev
  libpulse-dev pulseaudio pulseaudio-utils
)
# The package's dependencies (dpkg-shlibdeps, which CPack runs on the
# binaries it finds with file) and its check.
if [ "$what" = package ]; then
  packages+=(dpkg-dev file lintian)
fi
# bench/fill-cost.sh and sound-cost.sh count instructions with callgrind.
if [ "$what" = bench ]; then
  packages+=(valgrind)
fi

step() { printf '\n==> %s\n' "$*"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  step "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
else
  step "All Debian packages are already installed"
fi

options=(-DCMAKE_BUILD_TYPE=Release)
targets=()
case "$what" in
  package)
    # The package installs below /usr; tests and benchmarks are not part of it.
    # Debian's compiler and linker flags (hardening included) for a fresh build.
    build="$here/build-deb"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
    export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
    export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
    export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    options+=(-DCMAKE_INSTALL_PREFIX=/usr -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF)
    ;;
  sanitize)
    build="$here/build-sanitize"
    options+=(-DVEXA_SANITIZE=ON -DVEXA_BUILD_BENCH=OFF)
    ;;
  clang)
    # Code one compiler takes and the other refuses shows here; the tests
    # run on the gcc build.
    build="$here/build-clang"
    options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    ;;
  fuzz)
    build="$here/build-fuzz"
    options+=(-DVEXA_FUZZ=ON -DVEXA_BUILD_BENCH=OFF
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    targets=(--target fuzz_settings fuzz_place fuzz_command_line fuzz_sound_open)
    ;;
esac
step "Configuring the build in $build"
cmake -S "$here" -B "$build" "${options[@]}"
step "Building with $(nproc) jobs"
cmake --build "$build" -j "$(nproc)" "${targets[@]}"

# Tests that need a display get a virtual one; -noreset keeps it up between
# tests (a reset when the last client leaves would refuse the next one).
# Whatever the outcome, the run ends with the tests that were skipped, one
# line each with the reason the test gave (ctest shows it only with -V).
run_tests() {
  cd "$build"
  local status=0
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --timeout 300 -j 2 "$@" ||
    status=$?
  skipped_tests "$build/Testing/Temporary/LastTest.log"
  return "$status"
}

skipped_tests() {
  [ -f "$1" ] || return 0
  awk '
    /^\[ RUN      \] / { test = $4; next }
    /: Skipped$/ {
      reason = ""
      if ((getline line) > 0 && line !~ /^\[  SKIPPED \]/) reason = line
      if (reason == "") reason = "no reason given"
      names[++n] = test; reasons[n] = reason
      next
    }
    END {
      if (n == 0) { print "No test was skipped."; exit }
      printf "%d test%s skipped:\n", n, n == 1 ? " was" : "s were"
      fflush()
      for (i = 1; i <= n; i++) printf "  %s: %s\n", names[i], reasons[i] | "sort"
    }' "$1"
}

case "$what" in
  run)
    step "Starting Vexa Saver in a window (any key or closing the window ends it)"
    exec "$build/saver/vexa-saver" --window "$@"
    ;;
  test)
    step "Running all tests"
    run_tests "$@"
    ;;
  sanitize)
    # The leaks known in the libraries below the saver are suppressed by
    # tests/sanitizer/lsan.supp, built into every program of this build.
    step "Running all tests with AddressSanitizer and UBSan"
    run_tests "$@"
    ;;
  fuzz)
    seconds=${VEXA_FUZZ_SECONDS:-60}
    findings="$build/findings"
    mkdir -p "$findings"
    for name in settings place command_line sound_open; do
      step "Fuzzing $name for $seconds seconds"
      # New inputs go to a scratch folder; the kept corpus is only read.
      scratch="$build/corpus/$name"
      mkdir -p "$scratch"
      "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=16384 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$scratch" "$here/tests/fuzz/corpus/$name"
    done
    ;;
  bench)
    step "Measuring the show beside XScreenSaver's GL hacks (bench/compare-hacks.sh)"
    exec bash "$here/bench/compare-hacks.sh" "$build"
    ;;
  build|clang)
    ;;
  package)
    cd "$build"
    step "Making the Debian package and the source tarball"
    cpack -G DEB
    cpack --config CPackSourceConfig.cmake
    step "Checking the package with lintian"
    lintian --fail-on error,warning ./*.deb
    ls -l ./*.deb ./*.tar.xz
    ;;
  *)
    echo "usage: $0 [run|test|build|package|sanitize|fuzz|clang|bench]" >&2
    exit 2
    ;;
esac
