#!/usr/bin/env bash
# The CPU that listening to the desktop costs: a private PulseAudio server
# with a null sink plays the first soundtrack piece over and over, and
# bench_listen listens to it through the build's sound library, as a show
# does (capture on), then only watches the desktop's streams (capture off).
# The server's own CPU is measured beside it, without a listener and with
# one, for the share the listener's low-latency capture adds there.
#
#   bench/listen-cpu.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: SECONDS_EACH (20). Needs: pulseaudio, paplay (pulseaudio-utils),
# openmpt123, setpriv when run as root, and the build's bench/bench_listen.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
bench=$build/bench/bench_listen
library=$build/saver/libvexa-sound.so
# The first piece of the soundtrack (the build's list of them names it).
piece="$build/share/vexa-saver/$(sed -n 's/^ *"\(.*\.mo3\)",$/\1/p' \
  "$build/generated/soundtrack/Soundtrack.h" | head -n 1)"
seconds=${SECONDS_EACH:-20}

for need in "$bench" "$library" "$piece" /usr/bin/pulseaudio /usr/bin/paplay /usr/bin/openmpt123; do
  [ -e "$need" ] || { echo "listen-cpu.sh: missing $need" >&2; exit 2; }
done
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # PulseAudio is not meant to run as root.
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi

work=$(mktemp -d /tmp/vexa-listen-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

cp "$piece" "$work/piece.mo3"
openmpt123 --quiet --render --no-float --end-time 60 "$work/piece.mo3" >/dev/null 2>&1
mkdir -m 700 "$work/pulse"
cat > "$work/pulse/server.pa" <<PA
load-module module-null-sink sink_name=desktop rate=44100 channels=2
set-default-sink desktop
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
PA
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work"
env -i HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PATH=/usr/bin:/bin \
  DBUS_SESSION_BUS_ADDRESS=disabled: "${as_user[@]}" /usr/bin/pulseaudio -n --daemonize=no \
  --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no \
  -F "$work/pulse/server.pa" > "$work/pulse/server.log" 2>&1 &
server=$!
pids+=("$server")
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 100); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done

# The desktop plays for the whole measurement.
(while true; do
   HOME="$work/pulse" "${as_user[@]}" paplay "$work/piece.mo3.wav" 2>>"$work/paplay.log" || exit
 done) &
pids+=("$!")
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
server_share() {  # ticks before, ticks after
  awk -v a="$1" -v b="$2" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }'
}
t0=$(ticks "$server")
sleep "$seconds"
t1=$(ticks "$server")
"$bench" "$library" "$seconds" on
t2=$(ticks "$server")
"$bench" "$library" "$seconds" off
t3=$(ticks "$server")
echo "server: $(server_share "$t0" "$t1") % of a core without a listener," \
  "$(server_share "$t1" "$t2") % with the capture on, $(server_share "$t2" "$t3") % with it off"
