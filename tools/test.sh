#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: installs the Debian packages, builds
# with the default preset and runs every CTest label (unit, gui, peer, e2e), runs the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, a
# Debug build), then builds the fuzz targets and runs each briefly over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
export ALBUMDESK_CI_PEERS=1   # a test whose outside tool is missing fails instead of skipping

jobs=$(nproc)
for preset in default asan fuzz; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
