#!/bin/bash
# Makes the README's pictures in docs/images/ from the example worlds, by running the built
# program in a real window under Xvfb with openbox, pressing its keys and taking screenshots.
# Run by hand from the repository folder after a build (never by CI), then look at every picture
# before committing it:
#   bash tools/screenshots.sh [BIN]        (BIN: the program folder, default out/release/bin)
# Needs xvfb-run, openbox, xdotool and imagemagick (tools/setup.sh installs them).
set -euo pipefail
bin=${1:-out/release/bin}
out=docs/images
[[ -x $bin/Tellurix64 ]] || { echo "no $bin/Tellurix64: build first" >&2; exit 2; }
for t in xvfb-run:xvfb xdotool:xdotool import:imagemagick convert:imagemagick openbox:openbox; do
  command -v "${t%%:*}" >/dev/null || { echo "needs ${t%%:*} (apt-get install ${t##*:})" >&2; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bin" "$work/bin"
# A user folder with the shipped preferences, so that this is no first start and no update check.
user="$work/data/Tellurix 2.2 Ultrane"
mkdir -p "$user" "$work/home" "$work/config" "$work/cache" "$work/tmp"
sed 's/^Upgrade_check=.*/Upgrade_check=0/' "$work/bin/world.ini" > "$user/world.ini"

# run WORLD STEP...: starts the program on WORLD (a file of Examples/) and runs the steps:
#   key:KEYS  click:X,Y  wheel:X,Y,STEPS (up)  sleep:SECONDS  shot:NAME (the main window)
#   dialog:NAME (the active window)
run() {
  local world=$1; shift
  HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp \
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    out=$1; prog=$2; world=$3; shift 3
    openbox >/dev/null 2>&1 & wm=$!; sleep 1
    "$prog" "$world" >/dev/null 2>&1 & pid=$!
    sleep 8
    win=$(xdotool search --pid $pid --onlyvisible --name "Tellurix" | head -n1)
    xdotool windowactivate --sync "$win"
    for s in "$@"; do
      case $s in
        key:*) xdotool key ${s#key:};;
        click:*) xdotool mousemove $(echo ${s#click:} | tr , " ") click 1;;
        wheel:*) IFS=, read -r x y n <<< "${s#wheel:}"; xdotool mousemove $x $y click --repeat $n --delay 150 4;;
        sleep:*) sleep ${s#sleep:};;
        shot:*) import -window "$win" "$out/${s#shot:}.png";;
        dialog:*) import -window "$(xdotool getactivewindow)" "$out/${s#dialog:}.png";;
      esac
      sleep 0.5
    done
    kill $pid; wait $pid 2>/dev/null || true; kill $wm
  ' _ "$work" "$work/bin/Tellurix64" "$work/bin/Examples/$world" "$@"
}

# The graph editor, the 2D, 3D and explorer views of one example; then a click on the box of its
# first generator ("Mountains") and Return open that device's dialog.
run "Eroded Valley.trd" sleep:4 shot:main-graph key:F9 sleep:4 shot:view-2d key:F8 sleep:6 shot:view-3d \
    key:F7 sleep:8 shot:view-explorer key:F5 sleep:1 click:400,540 sleep:1 key:Return sleep:2 dialog:dialog-device
# The layout view, zoomed in on the shapes at the centre of the world.
run "Layout Shapes.trd" key:F6 sleep:5 wheel:900,500,4 sleep:3 shot:view-layout

# Half size for the page.
for f in main-graph view-2d view-3d view-explorer view-layout; do
  convert "$work/$f.png" -resize 1200x "$out/$f.png"
done
cp "$work/dialog-device.png" "$out/dialog-device.png"
ls -l "$out"
