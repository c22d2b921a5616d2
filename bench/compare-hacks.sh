#!/usr/bin/env bash
# vexa-saver beside XScreenSaver's GL hacks, each hosted as the daemon hosts
# it (-root with XSCREENSAVER_WINDOW naming a window) on an Xvfb of this
# script's own, at their defaults. The programs take turns, round by round,
# so that whatever else loads the machine falls on both alike. Prints:
#   1. start-up next to gears: shared objects mapped once running, and
#      exec to first frame (median of STARTS turns each); --help, exec to exit;
#   2. CPU seconds per second and frames per second at each of SIZES next to
#      glschool, with the saver's frame intervals (p50, p95, p99) and whether
#      any frame after a late one came in under half the period;
#   3. how many of TERM_TRIES hosted shows stopped by SIGTERM 10 to 250 ms
#      after exec exit cleanly (status 0).
# Frames of both are counted the same way: bench/SwapCounter.c, preloaded,
# logs every buffer swap.
#
#   bench/compare-hacks.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: STARTS (7), ROUNDS (2), SECONDS_EACH (10), WARMUP (5: seconds
# before a measurement starts), SIZES ("1024x768 1920x1080"), TERM_TRIES
# (40), CAP (the saver's default cap here: 30, as Xvfb draws with llvmpipe),
# GEARS, GLSCHOOL (the hacks), VEXA_ARGS (extra options for the saver).
# Needs: Xvfb, xev (x11-utils), the hacks (xscreensaver-gl), the build's
# vexa-saver, bench/libbench_swap_counter.so and bench/bench_exec_timer.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
saver=$build/saver/vexa-saver
counter=$build/bench/libbench_swap_counter.so
timer=$build/bench/bench_exec_timer
gears=${GEARS:-/usr/libexec/xscreensaver/gears}
school=${GLSCHOOL:-/usr/libexec/xscreensaver/glschool}
starts=${STARTS:-7}
rounds=${ROUNDS:-2}
seconds=${SECONDS_EACH:-10}
warmup=${WARMUP:-5}
sizes=${SIZES:-1024x768 1920x1080}
term_tries=${TERM_TRIES:-40}
cap=${CAP:-30}

for need in "$saver" "$counter" "$timer" "$gears" "$school" /usr/bin/Xvfb /usr/bin/xev; do
  [ -e "$need" ] || { echo "compare-hacks.sh: missing $need" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vexa-compare-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own, large enough for the largest size; it writes its
# display number once it is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

# The saver at its defaults (the soundtrack of the build tree plays), mixed
# by OpenAL Soft into nothing: no sound hardware needed.
mkdir -p "$work/config" "$work/data" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
printf '[general]\ndrivers = null\n' > "$work/alsoft.conf"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
  XDG_RUNTIME_DIR=$work/runtime ALSOFT_CONF=$work/alsoft.conf VEXA_MESSAGES=stderr

ticks=$(getconf CLK_TCK)
calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Shared objects a process maps (the swap counter itself left out).
shared_objects() {
  awk '$6 ~ /\.so(\.[0-9]+)*$/ && $6 !~ /libbench_swap_counter/ { print $6 }' "/proc/$1/maps" | sort -u | wc -l
}
# The command line of `who` (vexa, gears, school).
program() {
  case $1 in
    vexa) echo "$saver --root ${VEXA_ARGS:-}" ;;
    gears) echo "$gears -root" ;;
    school) echo "$school -root" ;;
  esac
}
name_of() { case $1 in vexa) echo vexa-saver ;; gears) basename "$gears" ;; school) basename "$school" ;; esac; }

# A window of `size` to host a program in (xev makes and maps it); sets
# $window and $xev.
make_window() {
  : > "$work/xev.out"
  xev -geometry "$1+0+0" > "$work/xev.out" 2>/dev/null &
  xev=$!
  pids+=("$xev")
  window=
  for _ in $(seq 100); do
    window=$(sed -n 's/^Outer window is \(0x[0-9a-f]*\).*/\1/p' "$work/xev.out")
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "compare-hacks.sh: xev made no window" >&2; exit 1; }
}

# Starts `who` hosted in $window with the swap counter, from the exec timer;
# sets $pid. Swaps go to $work/swaps, the exec time to $work/exec.
start_hosted() {
  rm -f "$work/swaps" "$work/exec"
  # shellcheck disable=SC2046
  XSCREENSAVER_WINDOW=$window LD_PRELOAD=$counter VEXA_SWAP_LOG=$work/swaps \
    "$timer" --at "$work/exec" $(program "$1") 2>>"$work/stderr" &
  pid=$!
  pids+=("$pid")
}
stop() {
  kill "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
}
swaps() { [ -f "$work/swaps" ] && wc -l < "$work/swaps" || echo 0; }

# A target missed is noted in a file: verdict runs in a command substitution,
# whose variables the script never sees.
verdict() { if [ "$1" = 1 ]; then echo yes; else echo NO; echo missed >> "$work/missed"; fi; }

echo "vexa-saver beside XScreenSaver's hacks on Xvfb ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start)"
echo

# 1. Start-up.
echo "1. Start-up, hosted at 1024x768 ($starts turns each, interleaved)"
printf '%-12s %5s %8s %12s\n' program turn objects first_frame
for i in $(seq "$starts"); do
  order="vexa gears"
  [ $((i % 2)) -eq 0 ] && order="gears vexa"
  for who in $order; do
    make_window 1024x768
    start_hosted "$who"
    # Counted once the show runs (ten pictures in): the saver opens its
    # sound after the first picture.
    for _ in $(seq 200); do [ "$(swaps)" -ge 10 ] && break; sleep 0.05; done
    objects=$(shared_objects "$pid" 2>/dev/null || echo nan)
    first=nan
    [ "$(swaps)" -gt 0 ] && first=$(calc "1000 * ($(head -n1 "$work/swaps") - $(cat "$work/exec"))")
    stop "$pid" "$xev"
    echo "$first" >> "$work/first.$who"
    echo "$objects" >> "$work/objects.$who"
    printf '%-12s %5d %8s %10.1fms\n' "$(name_of "$who")" "$i" "$objects" "$first"
  done
done
for i in $(seq "$starts"); do
  for who in vexa gears; do
    prog=$saver
    [ "$who" = gears ] && prog=$gears
    "$timer" --run "$prog" --help >> "$work/help.$who"
  done
done
first_vexa=$(median < "$work/first.vexa")
first_gears=$(median < "$work/first.gears")
objects_vexa=$(median < "$work/objects.vexa")
objects_gears=$(median < "$work/objects.gears")
help_vexa=$(median < "$work/help.vexa")
help_gears=$(median < "$work/help.gears")
printf 'medians: vexa-saver %s shared objects, first frame %.1f ms, --help %.1f ms; gears %s shared objects, first frame %.1f ms, --help %.1f ms\n' \
  "$objects_vexa" "$first_vexa" "$help_vexa" "$objects_gears" "$first_gears" "$help_gears"
echo "  at most 90 shared objects: $(verdict "$(calc "$objects_vexa <= 90 ? 1 : 0")")"
printf '  first frame at most 1.3 x gears'"'"': %.2f x: %s\n' "$(calc "$first_vexa / $first_gears")" \
  "$(verdict "$(calc "$first_vexa <= 1.3 * $first_gears ? 1 : 0")")"
printf '  --help at most 3 x gears'"'"': %.2f x: %s\n' "$(calc "$help_vexa / $help_gears")" \
  "$(verdict "$(calc "$help_vexa <= 3 * $help_gears ? 1 : 0")")"
echo

# 2. CPU and frames at full size. Prints "frames seconds cpu_seconds" and
# leaves the measured swaps' times in $work/measured.
run_measured() {
  local who=$1 size=$2 c0 f0 t0 c1 f1 t1
  make_window "$size"
  start_hosted "$who"
  sleep "$warmup"
  c0=$(cpu_ticks "$pid"); f0=$(swaps); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu_ticks "$pid"); f1=$(swaps); t1=$(date +%s.%N)
  stop "$pid" "$xev"
  sed -n "$((f0 + 1)),${f1}p" "$work/swaps" > "$work/measured"
  echo "$((f1 - f0)) $(calc "$t1 - $t0") $(calc "($c1 - $c0) / $ticks")"
}

# Intervals (ms) between the swaps in $work/measured.
intervals() { awk 'NR > 1 { printf "%.3f\n", 1000 * ($1 - prev) } { prev = $1 }' "$work/measured"; }
percentile() { sort -g | awk -v p="$1" '{ v[NR] = $1 } END { i = int(NR * p / 100 + 0.999999); if (i < 1) i = 1; print v[i] }'; }

period=$(calc "1000 / $cap")
echo "2. CPU and frames at defaults, hosted ($rounds rounds of ${seconds} s each after ${warmup} s, interleaved); the saver's cap here: $cap fps"
printf '%-10s %-12s %5s %7s %7s %8s %10s\n' size program round frames fps cpu/s cpu/frame
for size in $sizes; do
  declare -A cpu=() frames=() time=()
  : > "$work/intervals.vexa"
  for r in $(seq "$rounds"); do
    order="vexa school"
    [ $((r % 2)) -eq 0 ] && order="school vexa"
    for who in $order; do
      read -r f t c < <(run_measured "$who" "$size")
      [ "$who" = vexa ] && intervals >> "$work/intervals.vexa"
      cpu[$who]=$(calc "${cpu[$who]:-0} + $c")
      frames[$who]=$(( ${frames[$who]:-0} + f ))
      time[$who]=$(calc "${time[$who]:-0} + $t")
      printf '%-10s %-12s %5d %7d %7.1f %8.3f %8.2fms\n' "$size" "$(name_of "$who")" "$r" "$f" \
        "$(calc "$f / $t")" "$(calc "$c / $t")" "$(calc "1000 * $c / ($f + 0.000001)")"
    done
  done
  vexa_cps=$(calc "${cpu[vexa]} / ${time[vexa]}")
  school_cps=$(calc "${cpu[school]} / ${time[school]}")
  printf '%-10s vexa-saver %.1f fps %.3f CPU s/s; %s %.1f fps %.3f CPU s/s; ratio %.2f\n' "$size" \
    "$(calc "${frames[vexa]} / ${time[vexa]}")" "$vexa_cps" "$(name_of school)" \
    "$(calc "${frames[school]} / ${time[school]}")" "$school_cps" "$(calc "$vexa_cps / $school_cps")"
  printf '%-10s vexa-saver frame intervals: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n' "$size" \
    "$(percentile 50 < "$work/intervals.vexa")" "$(percentile 95 < "$work/intervals.vexa")" \
    "$(percentile 99 < "$work/intervals.vexa")"
  # A late frame came more than a quarter period after it was due; the one
  # after it must not come within half a period.
  read -r late short < <(awk -v p="$period" '
    { if (prev_late && $1 < p / 2) short++; prev_late = ($1 > 1.25 * p); late += prev_late }
    END { print late + 0, short + 0 }' "$work/intervals.vexa")
  echo "  CPU at most glschool's: $(verdict "$(calc "$vexa_cps <= $school_cps ? 1 : 0")");" \
    "$late late frames, $short followed by an interval under half the period: $(verdict "$([ "$short" = 0 ] && echo 1 || echo 0)")"
  unset cpu frames time
done
echo

# 3. SIGTERM at start-up.
echo "3. SIGTERM 10 to 250 ms after exec, $term_tries hosted shows"
make_window 1024x768
clean=0
deaths=""
for i in $(seq 0 $((term_tries - 1))); do
  delay=$(calc "(10 + 240 * $i / ($term_tries - 1)) / 1000")
  XSCREENSAVER_WINDOW=$window $(program vexa) 2>>"$work/stderr" &
  pid=$!
  sleep "$delay"
  kill -TERM "$pid" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  if [ "$code" = 0 ]; then
    clean=$((clean + 1))
  else
    deaths="$deaths $(calc "1000 * $delay")ms:$code"
  fi
done
stop "$xev"
echo "  clean exits: $clean of $term_tries${deaths:+ (others, delay:status:$deaths)}"
echo "  at least $((term_tries - 1)) of $term_tries: $(verdict "$([ "$clean" -ge $((term_tries - 1)) ] && echo 1 || echo 0)")"

if [ -s "$work/stderr" ]; then
  echo
  echo "standard error of the programs:"
  sort "$work/stderr" | uniq -c | sort -rn | head -20
fi
[ ! -s "$work/missed" ] || exit 1
