#!/usr/bin/env bash
# CPU time and frames of vexa-saver beside an XScreenSaver GL hack, both
# hosted (-window-id) in a window of the same size on an Xvfb of their own,
# each at its defaults. The two take turns, round by round, so that whatever
# else loads the machine falls on both alike.
#
#   bench/pacing.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: ROUNDS (2), SECONDS_EACH (10), WARMUP (8: seconds before the
# measurement starts), SIZES ("200x150 1024x768"),
# HACK (/usr/libexec/xscreensaver/gears), VEXA_ARGS (extra options).
# Needs: Xvfb, xev (x11-utils), the hack (xscreensaver-gl), the build's
# vexa-saver and bench/libbench_swap_counter.so.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
saver=$build/saver/vexa-saver
counter=$build/bench/libbench_swap_counter.so
hack=${HACK:-/usr/libexec/xscreensaver/gears}
rounds=${ROUNDS:-2}
seconds=${SECONDS_EACH:-10}
warmup=${WARMUP:-8}
sizes=${SIZES:-200x150 1024x768}
cap=30  # a window named by -window-id is a preview: 30 frames a second

for need in "$saver" "$counter" "$hack" /usr/bin/Xvfb /usr/bin/xev; do
  [ -x "$need" ] || [ -f "$need" ] || { echo "pacing.sh: missing $need" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vexa-pacing-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own; it writes its display number once it is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
mkdir -p "$work/config" "$work/data"

ticks=$(getconf CLK_TCK)
calc() { awk "BEGIN { print $* }"; }
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# frames seconds cpu_seconds of one run of `$1` (vexa or hack) in a window of size $2.
run_one() {
  local who=$1 size=$2 log=$work/frames.log pid xev id
  rm -f "$log"
  xev -geometry "$size+0+0" > "$work/xev.out" 2>/dev/null &
  xev=$!
  pids+=("$xev")
  for _ in $(seq 100); do
    id=$(sed -n 's/^Outer window is \(0x[0-9a-f]*\).*/\1/p' "$work/xev.out")
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ "$who" = vexa ]; then
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data VEXA_MESSAGES=stderr \
      VEXA_FRAME_LOG=$log "$saver" --window-id "$id" ${VEXA_ARGS:-} 2>>"$work/stderr" &
  else
    LD_PRELOAD=$counter VEXA_SWAP_LOG=$log "$hack" -window-id "$id" 2>>"$work/stderr" &
  fi
  pid=$!
  pids+=("$pid")
  sleep "$warmup"
  local c0 f0 t0 c1 f1 t1
  frames() { if [ "$who" = vexa ]; then awk '$3 == 1' "$log" 2>/dev/null | wc -l; else cat "$log" 2>/dev/null | wc -l; fi; }
  c0=$(cpu_ticks "$pid"); f0=$(frames); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu_ticks "$pid"); f1=$(frames); t1=$(date +%s.%N)
  kill "$pid" "$xev"
  wait "$pid" "$xev" 2>/dev/null || true
  echo "$((f1 - f0)) $(calc "$t1 - $t0") $(calc "($c1 - $c0) / $ticks")"
}

printf '%-9s %-8s %5s %7s %7s %7s %9s\n' window program round frames fps cpu_s "cpu/frame"
status=0
for size in $sizes; do
  declare -A total_cpu=() total_frames=() total_time=()
  for r in $(seq "$rounds"); do
    order="vexa hack"
    [ $((r % 2)) -eq 0 ] && order="hack vexa"
    for who in $order; do
      read -r frames time cpu < <(run_one "$who" "$size")
      total_cpu[$who]=$(calc "${total_cpu[$who]:-0} + $cpu")
      total_frames[$who]=$(( ${total_frames[$who]:-0} + frames ))
      total_time[$who]=$(calc "${total_time[$who]:-0} + $time")
      name=vexa-saver
      [ "$who" = hack ] && name=$(basename "$hack")
      printf '%-9s %-8s %5s %7d %7.1f %7.2f %7.2fms\n' "$size" "$name" "$r" "$frames" \
        "$(calc "$frames / $time")" "$cpu" "$(calc "1000 * $cpu / ($frames + 0.000001)")"
    done
  done
  vexa_fps=$(calc "${total_frames[vexa]} / ${total_time[vexa]}")
  hack_fps=$(calc "${total_frames[hack]} / ${total_time[hack]}")
  ratio=$(calc "${total_cpu[vexa]} / ${total_cpu[hack]}")
  printf '%-9s all rounds: vexa-saver %.1f fps %.2f ms CPU/frame, %s %.1f fps %.2f ms CPU/frame; CPU vexa-saver / %s = %.2f\n' \
    "$size" "$vexa_fps" "$(calc "1000 * ${total_cpu[vexa]} / ${total_frames[vexa]}")" \
    "$(basename "$hack")" "$hack_fps" "$(calc "1000 * ${total_cpu[hack]} / ${total_frames[hack]}")" \
    "$(basename "$hack")" "$ratio"
  if [ -z "${VEXA_ARGS:-}" ]; then
    ok_cpu=$(calc "$ratio <= 1.5 ? 1 : 0")
    ok_rate=$(calc "($vexa_fps - $cap)^2 <= (0.05 * $cap)^2 ? 1 : 0")
    echo "$size: CPU at most 1.5 times the hack's: $([ "$ok_cpu" = 1 ] && echo yes || echo NO);" \
      "frame rate within 5 % of the cap of $cap: $([ "$ok_rate" = 1 ] && echo yes || echo NO)"
    [ "$ok_cpu" = 1 ] && [ "$ok_rate" = 1 ] || status=1
  fi
  unset total_cpu total_frames total_time
done
if [ -s "$work/stderr" ]; then
  echo "standard error of the programs:"
  sort "$work/stderr" | uniq -c | head -20
fi
exit $status
