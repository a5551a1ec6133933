#!/usr/bin/env bash
# Builds example worlds through the program at a given resolution and prints wall time, CPU
# time (user + system), their ratio and the peak resident memory of each run.
# usage: bench/example_timing.sh PROGRAM [RESOLUTION] [WORLD...]
#   PROGRAM     path of Tellurix64 (its Examples folder holds the worlds)
#   RESOLUTION  cells on the longer side (default 4097)
#   WORLD       example names (default "Perlin Hills" "Eroded Valley")
# A world named "Tiled Dunes" is built tiled in TILES x TILES tiles (default 4) that share
# their edges, so RESOLUTION = TILES x (tile resolution - 1) + 1. OUTPUT=1 also writes the
# outputs of a normal build, as the demo script does. Run both programs to compare in one session:
# the machine is shared, so figures move from run to run.
set -euo pipefail
program=$(realpath "$1")
res=${2:-4097}
shift $(( $# >= 2 ? 2 : 1 ))
worlds=("$@")
[ ${#worlds[@]} -eq 0 ] && worlds=("Perlin Hills" "Eroded Valley")
examples="$(dirname "$program")/Examples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for w in "${worlds[@]}"; do
    mode=""
    output=""
    [ "${OUTPUT:-0}" = 1 ] && [ "$w" != "Tiled Dunes" ] && output="  <output/>"
    size="<world res=\"$res\"/>"
    if [ "$w" = "Tiled Dunes" ]; then
        tiles=${TILES:-4}
        mode=' mode="tiled"'
        size="<tile res=\"$(( (res - 1) / tiles + 1 ))\" number=\"$tiles\"/>"
    fi
    cp "$examples/$w.trd" "$work/"
    mkdir -p "$work/output"   # relative output files of the examples land here
    cat > "$work/run.trs" <<XML
<?xml version="1.0"?>
<automation version="TXP2">
  <load file="$w.trd"/>
  <modify>$size</modify>
  <build$mode/>
$output
</automation>
XML
    ( cd "$work" && XDG_DATA_HOME="$work/ud" /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
        "$program" "$work/run.trs" > "$work/log" 2>&1 ) || { echo "$w: build failed"; tail -5 "$work/log"; continue; }
    read -r wall user sys rss < "$work/time"
    awk -v w="$w" -v r="$res" -v wall="$wall" -v u="$user" -v s="$sys" -v m="$rss" 'BEGIN {
        cpu = u + s; printf "%-14s %5d  wall %6.2f s  cpu %6.2f s  cpu/wall %4.1f  peak %7.0f MiB\n",
        w, r, wall, cpu, (wall > 0 ? cpu / wall : 0), m / 1024 }'
done
