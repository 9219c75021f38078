#!/usr/bin/env bash
# Partition search throughput: `tarvik search` over a 4 GiB sparse disk image whose MBR was zeroed,
# holding two volumes at odd offsets, against `dd` reading the same range with the same request
# size (the read limit), and TestDisk's scripted search of the same image as a point of reference.
#
#   bench/search_bench.sh            # 5 runs each, median
#   RUNS=9 bench/search_bench.sh
#   TESTDISK=0 bench/search_bench.sh   # without TestDisk's search
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
WORK=${WORK:-/var/tmp/tarvik-bench}
IMAGE="$WORK/search-4g.img"
TARVIK=${TARVIK:-build-release/src/cli/tarvik}
SECTORS_PER_READ=60
REQUEST_BYTES=$((SECTORS_PER_READ * 512))

./scripts/install-deps.sh
TESTDISK=${TESTDISK:-1}
# TestDisk serves only as a reference here; the project itself never needs it.
if [ "$TESTDISK" = 1 ] && ! command -v testdisk >/dev/null 2>&1; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq testdisk >/dev/null
fi

if [ ! -x "$TARVIK" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF \
    -DTARVIK_DEMO_IMAGE=OFF >/dev/null
  cmake --build build-release >/dev/null
fi

mkdir -p "$WORK"
if [ ! -f "$IMAGE" ]; then
  truncate -s 4G "$IMAGE"
  # An ext2 volume with 1 KiB blocks at an odd sector, and an ext3 volume with 4 KiB blocks
  # (several groups) further on; then the partition table is gone.
  mke2fs -q -F -t ext2 -b 1024 -L first -E offset=$((12345 * 512)) "$IMAGE" 200000
  mke2fs -q -F -t ext3 -b 4096 -L second -E offset=$((2000001 * 512)) "$IMAGE" 262144
  dd if=/dev/zero of="$IMAGE" bs=512 count=1 conv=notrunc status=none
fi
DISK_SECTORS=$(( $(stat -c %s "$IMAGE") / 512 ))

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { /usr/bin/env time -f '%e' "$@" 2>&1 >/dev/null | tail -n 1; }

echo "== Warming the page cache"
cat "$IMAGE" >/dev/null

echo "== tarvik search (sectors per read $SECTORS_PER_READ)"
"$TARVIK" search "$IMAGE" --sectors-per-read "$SECTORS_PER_READ" | tee "$WORK/search-found.txt"
tarvik_times=$(for _ in $(seq "$RUNS"); do
  seconds "$TARVIK" search "$IMAGE" --sectors-per-read "$SECTORS_PER_READ"
done)
tarvik_median=$(echo "$tarvik_times" | median)

echo "== dd, same range and request size"
dd_times=$(for _ in $(seq "$RUNS"); do
  seconds dd if="$IMAGE" of=/dev/null bs="$REQUEST_BYTES" count=$(( (DISK_SECTORS + SECTORS_PER_READ - 1) / SECTORS_PER_READ )) status=none
done)
dd_median=$(echo "$dd_times" | median)

testdisk_log="$WORK/testdisk.log"
if [ "$TESTDISK" = 1 ]; then
  echo "== TestDisk scripted search"
  rm -f "$testdisk_log"
  testdisk_start=$(date +%s.%N)
  (cd "$WORK" && timeout 300 testdisk /log /cmd "$IMAGE" analyze,search >/dev/null 2>&1) || true
  testdisk_end=$(date +%s.%N)
  testdisk_seconds=$(echo "$testdisk_end - $testdisk_start" | bc)
  [ -f "$WORK/testdisk.log" ] && mv "$WORK/testdisk.log" "$testdisk_log" 2>/dev/null || true
fi

echo
echo "image: $IMAGE ($DISK_SECTORS sectors)"
printf 'tarvik search median: %s s (runs: %s)\n' "$tarvik_median" "$(echo $tarvik_times)"
printf 'dd median:            %s s (runs: %s)\n' "$dd_median" "$(echo $dd_times)"
printf 'throughput ratio (dd time / tarvik time, goal >= 0.9): %s\n' \
  "$(echo "scale=2; $dd_median / $tarvik_median" | bc)"
# Without TestDisk there is nothing more to show.
[ "$TESTDISK" = 1 ] || exit 0
printf 'TestDisk: %s s; what it found:\n' "$testdisk_seconds"
if [ -f "$testdisk_log" ]; then
  # Its partition lines, and what it says when there are none.
  grep -E '^ +[0-9].*(Linux|ext[234])|No partition found' "$testdisk_log" | sort -u | head -n 20 ||
    echo "  (nothing)"
else
  echo "  (no log)"
fi
