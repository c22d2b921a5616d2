#!/usr/bin/env bash
# Prints the soundtrack's measurements, one line a piece: length, size,
# peak, share of samples at full scale, integrated loudness and loudness
# range (EBU R 128 as ffmpeg's ebur128 filter reports them), and the
# number of instruments and patterns.
#
#   music/measure.sh [DIR]     DIR holds the .mo3 files (default: the build
#                              tree's share/vexa-saver)
#
# Each piece is rendered once with openmpt123 at 44.1 kHz in 32-bit float,
# so that a peak above full scale shows instead of being cut off.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/share/vexa-saver}
for tool in openmpt123 sox ffmpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "measure.sh: $tool is needed (apt-get install $tool)" >&2
    exit 1
  fi
done
shopt -s nullglob
files=("$dir"/*.mo3)
if ((${#files[@]} == 0)); then
  echo "measure.sh: no .mo3 files in $dir (build the target vexa_soundtrack first)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-52s %8s %8s %8s %10s %8s %6s %6s %8s\n' \
  piece length bytes peak full-scale I LRA instr patterns
printf '%-52s %8s %8s %8s %10s %8s %6s %6s %8s\n' \
  '' 'mm:ss' '' dBFS '%' LUFS LU '' ''
total=0
for f in "${files[@]}"; do
  name=$(basename "$f" .mo3)
  bytes=$(stat -c %s "$f")
  total=$((total + bytes))
  info=$(openmpt123 --info "$f" 2>&1)
  field() { awk -v k="$1" 'index($0, k) == 1 { sub(/^[^:]*: */, ""); print; exit }' <<<"$info"; }
  duration=$(field Duration)  # mm:ss.fff
  instruments=$(field Instruments)
  patterns=$(field Patterns)

  openmpt123 --batch --quiet --samplerate 44100 --float --force -o "$tmp/piece.wav" "$f" >/dev/null 2>&1
  peak=$(sox "$tmp/piece.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
  points=$(( $(soxi -s "$tmp/piece.wav" 2>/dev/null) * 2 ))
  # sox counts what it has to clip going down to 16 bits: the samples at or
  # beyond full scale.
  clipped=$(sox -D "$tmp/piece.wav" -b 16 "$tmp/piece16.wav" 2>&1 | sed -n 's/.*clipped \([0-9]*\) samples.*/\1/p')
  share=$(awk -v c="${clipped:-0}" -v n="$points" 'BEGIN { printf "%.3f", 100 * c / n }')
  loudness=$(ffmpeg -hide_banner -nostats -i "$tmp/piece.wav" -af ebur128 -f null - 2>&1)
  integrated=$(awk '$1 == "I:" { v = $2 } END { print v }' <<<"$loudness")
  range=$(awk '$1 == "LRA:" { v = $2 } END { print v }' <<<"$loudness")

  printf '%-52s %8s %8s %8s %10s %8s %6s %6s %8s\n' \
    "$name" "${duration#00:}" "$bytes" "$peak" "$share" "$integrated" "$range" "$instruments" "$patterns"
done
printf '%-52s %8s %8s\n' total '' "$total"
