#!/usr/bin/env bash
# Sets up Vexa Saver on Debian 12: installs the packages it needs, builds it,
# then either starts the show in a window ("run") or runs every test ("test").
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
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils xscreensaver xscreensaver-gl ffmpeg
  openmpt123 sox
)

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

step "Configuring the build in $build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
step "Building with $(nproc) jobs"
cmake --build "$build" -j "$(nproc)"

case "$what" in
  run)
    step "Starting Vexa Saver in a window (any key or closing the window ends it)"
    exec "$build/saver/vexa-saver" --window "$@"
    ;;
  test)
    step "Running all tests"
    cd "$build"
    # Tests that need a display get a virtual one; -noreset keeps it up between
    # tests (a reset when the last client leaves would refuse the next one).
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --timeout 300 -j 2 "$@"
    ;;
  build)
    ;;
  *)
    echo "usage: $0 [run|test|build]" >&2
    exit 2
    ;;
esac
