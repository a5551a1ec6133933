#!/usr/bin/env bash
# Sets up, builds and runs the main job headless.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash tools/setup.sh
cmake -S . -B out/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build out/release -j "$(nproc)"
mkdir -p out/main-job
out/release/bin/Tellurix64 --smoke out/main-job
