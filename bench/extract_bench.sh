#!/usr/bin/env bash
# Extraction throughput: `tarvik extract` of the whole 200 000-file bench volume (image A of
# scan_bench.sh) into a tmpfs folder, beside debugfs' rdump, The Sleuth Kit's tsk_recover -a, and
# a raw `cat` of the volume as the read limit. Each run starts from an empty folder.
#
#   bench/extract_bench.sh            # image A, 5 runs each, median
#   IMAGE=/var/tmp/tarvik-bench/E-ext4-4k.img bench/extract_bench.sh   # the same tree on ext4
#   IMAGE=/path/to/disk.img RUNS=3 bench/extract_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-/var/tmp/tarvik-bench}
IMAGE=${IMAGE:-$BENCH_DIR/A-ext3-4k.img}
OFFSET_SECTORS=2048
TARVIK=${TARVIK:-build-release/src/cli/tarvik}
OUT=${OUT:-/dev/shm/tarvik-extract-bench}

./scripts/install-deps.sh
if [ ! -f "$IMAGE" ]; then
  echo "no image $IMAGE: run bench/scan_bench.sh A first" >&2
  exit 1
fi
if [ ! -x "$TARVIK" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF \
    -DTARVIK_DEMO_IMAGE=OFF >/dev/null
  cmake --build build-release >/dev/null
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Runs a command RUNS times into an emptied $OUT and prints the median wall time.
measure() {
  local times=""
  for _ in $(seq "$RUNS"); do
    rm -rf "$OUT" && mkdir -p "$OUT"
    /usr/bin/time -o "$OUT.time" -f '%e' "$@" >/dev/null 2>&1 || true
    times+="$(tail -n 1 "$OUT.time")"$'\n'
  done
  rm -rf "$OUT" "$OUT.time"
  echo "$times" | grep -v '^$' | median
}

volume_sectors=$(sfdisk -d "$IMAGE" 2>/dev/null | awk -F'size=' '/start=/{split($2,a,","); print a[1]+0; exit}')
volume_bytes=$((volume_sectors * 512))

echo "== Warming the page cache"
cat "$IMAGE" >/dev/null

tarvik=$(measure "$TARVIK" extract "$IMAGE" --volume 1 --to "$OUT")
debugfs=$(measure debugfs -R "rdump / $OUT" "$IMAGE?offset=$((OFFSET_SECTORS * 512))")
tsk=$(measure tsk_recover -a -o "$OFFSET_SECTORS" "$IMAGE" "$OUT")
raw=$(measure dd if="$IMAGE" of="$OUT/volume.raw" bs=1M skip=$((OFFSET_SECTORS * 512)) \
  count="$volume_bytes" iflag=skip_bytes,count_bytes status=none)

rm -rf "$OUT" && mkdir -p "$OUT"
"$TARVIK" extract "$IMAGE" --volume 1 --to "$OUT" | tr '\n' ' '
echo
echo "files written: $(find "$OUT" -type f | wc -l), bytes: $(du -sb "$OUT" | cut -f1)"
rm -rf "$OUT"

echo
echo "image: $IMAGE, to tmpfs $OUT, median of $RUNS runs"
printf '%-32s %8s s\n' "tarvik extract" "$tarvik" "debugfs rdump" "$debugfs" \
  "tsk_recover -a" "$tsk" "raw copy of the volume (dd)" "$raw"
printf 'tarvik / debugfs: %s (goal <= 1)\n' "$(echo "scale=2; $tarvik / $debugfs" | bc)"
