#!/bin/sh
# Fails when a source folder includes a header of a folder above it.  The folders, lowest
# first; each includes only its own headers and those of the folders before it.  The lower
# four are the model and its machinery; above them the subsystems in the order they build on
# each other (colour management under the displays and file formats, the controls under the
# mask editor and the transformations' windows, scripts replaying transformations), and the
# shell on top.  Calls that must go upward go through the hook records the shell installs.
layers="platform foundation image framework color display files raw controls masks print profiles transformations tools scripts shell"

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

failed=0
rank=0
for layer in $layers; do
    rank=$((rank + 1))
    above=""
    seen=0
    for other in $layers; do
        if [ "$seen" = 1 ]; then
            above="$above${above:+|}$other"
        fi
        [ "$other" = "$layer" ] && seen=1
    done
    [ -d "$layer" ] && [ -n "$above" ] || continue
    found=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($above)/" "$layer")
    if [ -n "$found" ]; then
        echo "$found" | sed "s/\$/   <- $layer includes a higher layer/"
        failed=1
    fi
done

if [ "$failed" = 1 ]; then
    echo "Layers, lowest first: $layers"
    exit 1
fi
echo "No upward includes ($layers)."
