#!/usr/bin/env bash
# What the waiting daemon (vexa-saver --daemon) costs: its resident memory,
# the CPU time it takes and how often it wakes up while the session is
# active and its idle time (10 minutes) is far off. Once on an Xvfb of its
# own (X11: the MIT-SCREEN-SAVER idle time), once on a headless sway (its
# idle notifications), each watched for SECONDS_EACH seconds.
#
#   bench/daemon.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: SECONDS_EACH (60), SETTLE (3: seconds after start-up before
# the measurement). Needs: Xvfb; sway for the Wayland turn (run as the user
# nobody when root, as sway refuses root).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
saver=$build/saver/vexa-saver
seconds=${SECONDS_EACH:-60}
settle=${SETTLE:-3}
hz=$(getconf CLK_TCK)

[ -x "$saver" ] && [ -x "$build/saver/vexa-saver-daemon" ] || {
  echo "daemon.sh: build vexa-saver and vexa-saver-daemon first" >&2; exit 2; }

work=$(mktemp -d /tmp/vexa-daemon-bench-XXXXXX)
chmod 755 "$work"
groups=()
cleanup() {
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --); fi

# A fresh home and private runtime directory for the user.
mkdir -p "$work/home/.config/Vexa Hardware" "$work/run"
printf '[Playlist]\nSound=0\n[Daemon]\nIdleMinutes=10\n' > "$work/home/.config/Vexa Hardware/Vexa Saver.conf"
chmod 700 "$work/run"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$work/home" "$work/run"

session=(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin)

# The daemon's pid: the process running vexa-saver-daemon in group $1.
daemon_of() {
  for p in $(pgrep -g "$1" 2>/dev/null); do
    if [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$build/saver/vexa-saver-daemon" ]; then
      echo "$p"; return
    fi
  done
}

# Watches the daemon $1 for $seconds seconds and prints one line.
measure() {
  local name=$1 pid=$2
  read -r -a stat < <(sed 's/.*) //' "/proc/$pid/stat")
  local cpu0=$((stat[11] + stat[12]))
  local wakes0; wakes0=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  sleep "$seconds"
  read -r -a stat < <(sed 's/.*) //' "/proc/$pid/stat")
  local cpu1=$((stat[11] + stat[12]))
  local wakes1; wakes1=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  local rss; rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  local maps; maps=$(grep -c '\.so' "/proc/$pid/maps" || true)
  local objects; objects=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u | wc -l)
  printf '%-8s RSS %6.1f MB   CPU %5d ms in %ds (%.4f %%)   wake-ups %4d   shared objects %3d\n' \
    "$name" "$(echo "$rss / 1024" | bc -l)" "$(( (cpu1 - cpu0) * 1000 / hz ))" "$seconds" \
    "$(echo "($cpu1 - $cpu0) * 100 / $hz / $seconds" | bc -l)" "$((wakes1 - wakes0))" "$objects"
  : "$maps"
}

echo "The waiting daemon (idle time 10 minutes), ${seconds} s each:"

# X11: an X server of its own; it writes its display number once it is ready.
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -ac -nolisten tcp 3> "$work/display" 2>/dev/null &
groups+=($!)
for _ in $(seq 200); do
  display=$(cat "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
setsid "${session[@]}" DISPLAY=":$display" "${as_user[@]}" "$saver" --daemon \
  2> "$work/x11.err" &
groups+=($!)
sleep "$settle"
pid=$(daemon_of "${groups[-1]}")
[ -n "$pid" ] || { echo "daemon.sh: the X11 daemon did not start:"; cat "$work/x11.err"; exit 1; }
measure X11 "$pid"
kill -- "-${groups[-1]}"

# Wayland: a headless sway of its own, when there is one.
if command -v sway > /dev/null; then
  printf 'xwayland disable\n' > "$work/sway.conf"
  setsid "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${as_user[@]}" sway -c "$work/sway.conf" > "$work/sway.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 100); do
    socket=$(find "$work/run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
    [ -n "$socket" ] && break
    sleep 0.1
  done
  setsid "${session[@]}" WAYLAND_DISPLAY="$socket" "${as_user[@]}" "$saver" --daemon \
    2> "$work/wayland.err" &
  groups+=($!)
  sleep "$settle"
  pid=$(daemon_of "${groups[-1]}")
  [ -n "$pid" ] || { echo "daemon.sh: the Wayland daemon did not start:"; cat "$work/wayland.err"; exit 1; }
  measure Wayland "$pid"
  head -1 "$work/wayland.err"
fi
head -1 "$work/x11.err"
