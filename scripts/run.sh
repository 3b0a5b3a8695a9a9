#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs the packages, builds into build/ and opens the
# editor on the demo scene (samples/demo.ibl: a textured model under three coloured point lights)
# when a display exists. Without one it renders the same scene headless through the deferred
# lighting pipeline into demo.png. BRIVANE_HEADLESS=1 renders even when a display exists.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${BRIVANE_HEADLESS:-}" && -x build/bin/brivane ]]; then
  exec build/bin/brivane samples/demo.ibl "$@"
fi
build/bin/brivane-render samples/demo.ibl -o demo.png "$@"
echo "wrote $(pwd)/demo.png"
