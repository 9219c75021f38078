#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The engine and wizard tests run a second
# time in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Then the .deb is made from
# the tested build and checked (scripts/check-package.sh), and each fuzz target runs for a minute.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)

echo "== Sanitizer build (engine and wizard tests)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON \
  -DTARVIK_BUILD_CLI=OFF -DTARVIK_DEMO_IMAGE=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -R "^(engine|ui)\."

echo "== Build and all tests"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure

echo "== Package: build the .deb from build-test, lint it, unpack it and check what it installs"
./scripts/check-package.sh build-test

echo "== Fuzzing: each libFuzzer target for about a minute (clang build in build-fuzz)"
# A finding fails the run; its input is kept in build-fuzz/artifacts/ for replaying.
./scripts/fuzz.sh "${TARVIK_FUZZ_SECONDS:-60}"
