#!/usr/bin/env bash
# Prints the soundtrack's measurements, one line a piece, made afresh from
# the scores (the same bytes the build makes):
#
#   length     mm:ss
#   KB         size of the MO3 file
#   BPM        tempo (the median beat)
#   LUFS       integrated loudness (EBU R 128, ffmpeg's ebur128 filter)
#   dBTP       true peak
#   LRA        loudness range, LU
#   >4.6k      share of the energy above 4.6 kHz, %
#   lit        first second in which the show's mean emission (the cube of
#              the loudness it measures, as the particles get it) is >= 0.3
#   dark       longest run of seconds with emission below 0.1, the
#              closing fade aside
#   return     8 bars of the return against 8 bars of the first statement
#              (the score's `theme`), beat by beat by pitch content; 1 = a copy
#
# and the total size, the spread of the loudness and the limits each
# column is held to.
#
#   music/measure.sh [BUILD]   BUILD: the build tree holding vexa-score and
#                              vexa-measure (default: build)
#
# Each piece is rendered once with openmpt123 at 44.1 kHz in 32-bit float,
# so that a peak above full scale shows instead of being cut off.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
score=$build/music/vexa-score
measure=$build/music/vexa-measure
for tool in openmpt123 ffmpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "measure.sh: $tool is needed (apt-get install $tool)" >&2
    exit 1
  fi
done
for tool in "$score" "$measure"; do
  if [ ! -x "$tool" ]; then
    echo "measure.sh: $tool is missing (build the targets vexa-score and vexa-measure)" >&2
    exit 1
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

row() { printf '%-24s %6s %5s %6s %6s %6s %5s %6s %4s %4s %6s\n' "$@"; }
row piece length KB BPM LUFS dBTP LRA '>4.6k' lit dark return
total=0
lufs=()
# The scores in the order of the default playlist, as Soundtrack.cmake
# lists them ("score|installed name"); any others after them.
scores=()
while read -r name; do
  [ -f "$here/music/scores/$name.score" ] && scores+=("$here/music/scores/$name.score")
done < <(grep -hoE '"[a-z0-9_-]+\|' "$here/music/Soundtrack.cmake" 2>/dev/null | sed 's/^"//; s/|$//')
for s in "$here"/music/scores/*.score; do
  [[ " ${scores[*]} " == *" $s "* ]] || scores+=("$s")
done
for s in "${scores[@]}"; do
  name=$(basename "$s" .score)
  info=$("$score" "$s" --mo3 "$tmp/$name.mo3" --info)
  title=$(sed -n '1s/: [0-9]* channels.*//p' <<<"$info")
  beat=4 bar=16 marks=()
  if read -r theme again rows_beat rows_bar < <(sed -n 's/^theme: order \([0-9]*\), return: order \([0-9]*\), \([0-9]*\) rows a beat, \([0-9]*\) rows a bar$/\1 \2 \3 \4/p' <<<"$info"); then
    marks=(--theme "$theme" --return "$again")
    beat=$rows_beat bar=$rows_bar
  fi
  bytes=$(stat -c %s "$tmp/$name.mo3")
  total=$((total + bytes))
  m=$("$measure" "$tmp/$name.mo3" --beat "$beat" --bar "$bar" "${marks[@]}")
  get() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" <<<"$m"; }

  openmpt123 --batch --quiet --samplerate 44100 --float --force -o "$tmp/piece.wav" "$tmp/$name.mo3" >/dev/null 2>&1
  loudness=$(ffmpeg -hide_banner -nostats -i "$tmp/piece.wav" -af ebur128=peak=true -f null - 2>&1)
  integrated=$(awk '$1 == "I:" { v = $2 } END { print v }' <<<"$loudness")
  range=$(awk '$1 == "LRA:" { v = $2 } END { print v }' <<<"$loudness")
  peak=$(awk '$1 == "Peak:" { v = $2 } END { print v }' <<<"$loudness")
  lufs+=("$integrated")
  seconds=$(get seconds)
  length=$(awk -v s="$seconds" 'BEGIN { printf "%d:%02d", s / 60, s % 60 }')
  row "$title" "$length" "$((bytes / 1024))" "$(get tempo)" "$integrated" "$peak" "$range" \
    "$(get high)" "$(get bright)" "$(get dark)" "$(get similarity)"
done
spread=$(printf '%s\n' "${lufs[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f", hi - lo }')
row total '' "$((total / 1024))" '' "spread $spread" '' '' '' '' '' ''
row limits '' '600-1000' '' '-16..-14' '<=-1' '>=5' '1.5-3' '<=10' '<=8' ''
