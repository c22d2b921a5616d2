#!/usr/bin/env bash
# What each fill saving saves: bench_fill under callgrind (instructions of
# the measured frames only, repeatable on a busy machine), with every saving
# on, then with each one off in turn, at each of SIZES. llvmpipe draws on
# the measuring thread (LP_NUM_THREADS=0), so its filling is counted too.
#
#   bench/fill-cost.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: SIZES ("1024x768 1920x1080"), SEED (7), SYSTEMS (5), SKIP (20
# seconds drawn before measuring), SECONDS_MEASURED (2), FPS (10),
# SAVINGS ("ground sprites"), PNG_DIR (keep the measured frames of
# every run there, to compare the pictures).
# Needs: valgrind, Xvfb (xvfb-run), the build's bench/bench_fill.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
bench=$build/bench/bench_fill
sizes=${SIZES:-1024x768 1920x1080}
savings=${SAVINGS:-ground sprites}
for need in "$bench" /usr/bin/valgrind /usr/bin/xvfb-run; do
  [ -x "$need" ] || { echo "fill-cost.sh: missing $need" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vexa-fill-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data"

# Instructions of the measured frames of one run; $1 names it, the rest are
# bench_fill's options.
measure() {
  local name=$1 png=()
  shift
  if [ -n "${PNG_DIR:-}" ]; then
    mkdir -p "$PNG_DIR/$name"
    png=(--png "$PNG_DIR/$name")
  fi
  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data VEXA_MESSAGES=stderr \
    LD_LIBRARY_PATH=$build/saver LP_NUM_THREADS=0 \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" --instr-atstart=no \
    --toggle-collect='*MeasuredFrame*' "$bench" --seed "${SEED:-7}" --systems "${SYSTEMS:-5}" \
    --skip "${SKIP:-20}" --seconds "${SECONDS_MEASURED:-2}" --fps "${FPS:-10}" "$@" "${png[@]}" \
    > "$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; exit 1; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/$name.log"
}

frames=$(awk "BEGIN { print int(${SECONDS_MEASURED:-2} * ${FPS:-10}) }")
echo "Instructions per frame (callgrind), $frames frames of seed ${SEED:-7} with ${SYSTEMS:-5} systems after ${SKIP:-20} s"
printf '%-10s %-22s %14s %9s\n' size run instructions vs_all_on
for size in $sizes; do
  all=$(measure "$size-all" --size "$size")
  printf '%-10s %-22s %14d %9s\n' "$size" "all savings on" "$((all / frames))" "-"
  for saving in $savings; do
    off=$(measure "$size-no-$saving" --size "$size" --without "$saving")
    printf '%-10s %-22s %14d %+8.1f%%\n' "$size" "without $saving" "$((off / frames))" \
      "$(awk "BEGIN { print 100 * ($off - $all) / $all }")"
  done
  none=()
  for saving in $savings; do none+=(--without "$saving"); done
  off=$(measure "$size-none" --size "$size" "${none[@]}")
  printf '%-10s %-22s %14d %+8.1f%%\n' "$size" "without any" "$((off / frames))" \
    "$(awk "BEGIN { print 100 * ($off - $all) / $all }")"
done
