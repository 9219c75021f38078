#!/usr/bin/env bash
# The long damaged-volume sweep: thousands of mutants per volume (ext2 with 1 KiB blocks, ext3 with
# 4 KiB blocks and 256-byte inodes), each run through mount, both scans, the folder tree, the
# listing and extraction under AddressSanitizer and UndefinedBehaviorSanitizer. Prints, per volume,
# the kinds of damage tried and how many mutants were refused, mounted whole or mounted partly.
#
#   bench/sweep_bench.sh [MUTANTS_PER_VOLUME]     (default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."

mutants=${1:-3000}
./scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON \
  -DTARVIK_BUILD_CLI=OFF -DTARVIK_DEMO_IMAGE=OFF >/dev/null
cmake --build build-asan -j "$(nproc)" --target tarvik_engine_tests
start=$(date +%s)
TARVIK_SWEEP_MUTANTS=$mutants ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  build-asan/tests/tarvik_engine_tests --gtest_filter='*DamagedSweep*'
echo "sweep of $mutants mutants per volume: $(($(date +%s) - start)) s"
