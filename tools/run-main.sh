#!/usr/bin/env bash
# Sets up, builds what the main job needs (the program, its plug-ins, the launcher and the
# content: the target TxMainJob; tools/run-tests.sh builds everything) and runs the main job
# headless: the program runs the demo script on the example worlds and writes their
# heightfield, bitmap and mesh files.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash tools/setup.sh
cmake -S . -B out/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build out/release -j "$(nproc)" --target TxMainJob
bin="$here/out/release/bin"
# No display is needed; the user folder of this run stays inside the build tree.
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$here/out/main-job/user-data" \
  "$bin/Tellurix64" "$bin/Examples/demo.trs"
echo "Outputs written to $bin/Examples/output:"
ls -l "$bin/Examples/output"
