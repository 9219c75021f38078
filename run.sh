#!/usr/bin/env bash
# Installs what is missing, builds in Release, makes the demo disk image and lists its volumes.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"

image=build-release/demo/demo.img
echo "== Demo disk image: $image"
build-release/src/cli/tarvik volumes "$image"
