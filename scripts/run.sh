#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs the packages, builds into build/ and runs the
# newest program that shows something real. Until the lighting pipeline exists that is the pack
# tool listing the built-in data pack the programs carry (name, block size, decompressed size and
# whether each block decompresses).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
build/bin/vkpack list build/data/builtin.pack
