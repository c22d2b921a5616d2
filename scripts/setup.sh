#!/usr/bin/env bash
# Sets up Vexa Saver on Debian 12: installs the packages it needs, builds it,
# then either starts the show in a window ("run"), runs every test ("test"),
# or makes the Debian package and the source tarball and checks the package
# ("package", in build-deb/). Safe to run again: installed packages and an
# existing build are reused.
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
# The package's dependencies (dpkg-shlibdeps, which CPack runs on the
# binaries it finds with file) and its check.
if [ "$what" = package ]; then
  packages+=(dpkg-dev file lintian)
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

if [ "$what" = package ]; then
  # The package installs below /usr; tests and benchmarks are not part of it.
  # Debian's compiler and linker flags (hardening included) for a fresh build.
  build="$here/build-deb"
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
  export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
  export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  step "Configuring the package build in $build"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF
else
  step "Configuring the build in $build"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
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
    echo "usage: $0 [run|test|build|package]" >&2
    exit 2
    ;;
esac
