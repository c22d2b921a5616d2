#!/usr/bin/env bash
# What the sound library's playback costs beside a plain decoder of the same
# audio: processor seconds (user + system, every thread) per second of
# music, for a module next to `openmpt123 --render` and for a stream next to
# `ffmpeg ... -f null`, each rendering SECONDS of the same file at 44.1 kHz.
# The library is measured three ways (bench_sound_cost): its decoder alone,
# the recording device (decode, mix, WAV) and the output device in real
# time (OpenAL Soft's null writer, with a show's level read 60 times a
# second). Turns are interleaved; medians of ROUNDS are printed.
#
#   bench/sound-cost.sh [BUILD_DIR]      (default: build beside this script)
#
# Environment: ROUNDS (3), SECONDS_EACH (20), MODULE and STREAM (the files;
# default the 32-channel gd-giirm.s3m and fanfare.mp3 of ../shared/testdata).
# With CALLGRIND=1 every run is counted in instructions instead (repeatable
# on a busy machine; the output device is then left out, as it runs on the
# clock). Needs: openmpt123, ffmpeg, the build's bench/bench_sound_cost
# (and valgrind for CALLGRIND=1).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cost=$build/bench/bench_sound_cost
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-20}
testdata=$(cd "$here/.." && pwd)/shared/testdata
module=${MODULE:-$testdata/modules/gd-giirm.s3m}
stream=${STREAM:-$testdata/streams/fanfare.mp3}
callgrind=${CALLGRIND:-0}
for need in "$cost" "$module" "$stream"; do
  [ -e "$need" ] || { echo "sound-cost.sh: missing $need" >&2; exit 2; }
done
command -v openmpt123 > /dev/null && command -v ffmpeg > /dev/null ||
  { echo "sound-cost.sh: needs openmpt123 and ffmpeg" >&2; exit 2; }

work=$(mktemp -d /tmp/vexa-sound-cost-XXXXXX)
trap 'rm -rf "$work"' EXIT
# openmpt123 writes its rendering beside the file: work on copies.
cp "$module" "$work/module.${module##*.}"
cp "$stream" "$work/stream.${stream##*.}"
module=$work/module.${module##*.}
stream=$work/stream.${stream##*.}
printf '[general]\ndrivers = null\n' > "$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf

calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Processor seconds (or instructions) of one command.
measure() {
  if [ "$callgrind" = 1 ]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" > "$work/out" 2> "$work/err"
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/err"
  else
    local TIMEFORMAT='%U %S'
    { time "$@" > "$work/out" 2> "$work/err"; } 2> "$work/time"
    awk '{ print $1 + $2 }' "$work/time"
  fi
}

unit="CPU ms per second of music"
[ "$callgrind" = 1 ] && unit="million instructions per second of music"
echo "Sound: $unit, median of $rounds turns of ${seconds} s each (load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-8s %-34s %10s %8s\n' track run cost vs_ref
status=0
for kind in module stream; do
  file=$module
  [ $kind = stream ] && file=$stream
  runs="ref decode record"
  [ "$callgrind" = 1 ] || runs="$runs play"
  for r in $(seq "$rounds"); do
    for run in $runs; do
      case $run in
        ref)
          if [ $kind = module ]; then
            v=$(measure openmpt123 --quiet --render --samplerate 44100 --end-time "$seconds" --force "$file")
          else
            v=$(measure ffmpeg -nostdin -v error -stream_loop -1 -i "$file" -t "$seconds" -f null -)
          fi ;;
        play)
          measure "$cost" play "$file" "$seconds" > /dev/null
          v=$(awk '{ print $1 }' "$work/out")
          [ "$callgrind" = 1 ] && v=nan ;;
        *) v=$(measure "$cost" "$run" "$file" "$seconds") ;;
      esac
      # Per second of music (the output device's own measure when it ran on the clock).
      audio=$seconds
      [ "$callgrind" = 1 ] || [ "$run" = ref ] || audio=$(awk '{ print $2 }' "$work/out")
      # The whole process, start-up included, as for the reference; the
      # output device counts its own share (bench_sound_cost's first figure).
      if [ "$callgrind" = 1 ]; then
        calc "$v / 1e6 / $audio" >> "$work/$kind.$run"
      else
        calc "1000 * $v / $audio" >> "$work/$kind.$run"
      fi
    done
  done
  ref=$(median < "$work/$kind.ref")
  name="openmpt123 --render"
  [ $kind = stream ] && name="ffmpeg -f null"
  printf '%-8s %-34s %10.2f %8s\n' $kind "$name" "$ref" "-"
  for run in $runs; do
    [ $run = ref ] && continue
    v=$(median < "$work/$kind.$run")
    printf '%-8s %-34s %10.2f %7.2fx\n' $kind "vexa $run" "$v" "$(calc "$v / $ref")"
    if [ $run = play ] || { [ "$callgrind" = 1 ] && [ $run = record ]; }; then
      ok=$(calc "$v <= 1.5 * $ref ? 1 : 0")
      echo "  $kind playback within 1.5 x the decoder's cost: $([ "$ok" = 1 ] && echo yes || echo NO)"
      [ "$ok" = 1 ] || status=1
    fi
  done
done
exit $status
