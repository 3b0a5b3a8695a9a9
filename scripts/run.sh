#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs the packages, builds into build/ and renders the
# demo scene (samples/demo.ibl: a textured model under three coloured point lights) through the
# deferred lighting pipeline into demo.png, headless. The editor that shows the same scene in a
# window is not built yet; once it is, this opens it when a display exists.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
build/bin/brivane-render samples/demo.ibl -o demo.png "$@"
echo "wrote $(pwd)/demo.png"
