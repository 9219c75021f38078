#!/usr/bin/env bash
# Installs what is missing, builds in Release and makes the demo disk image. With a display, opens
# the wizard on the demo image; without one, prints the demo's volumes and folder tree.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"

image=build-release/demo/demo.img
wizard=build-release/src/ui/tarvik-linux
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== Opening the wizard on the demo disk image: $image"
  exec "$wizard" "$image"
fi

echo "== Demo disk image: $image"
build-release/src/cli/tarvik volumes "$image"
echo
echo "== Its first volume, as the wizard's browse step shows it"
build-release/src/cli/tarvik ls "$image" --volume 1
echo
echo "No display was found, so the wizard was not opened. On a desktop, start it with:"
echo "  $wizard $image"
