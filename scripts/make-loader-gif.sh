#!/usr/bin/env bash
# Draws resources/Loader.gif, the animation shown while a search runs: twelve dots
# in the toolbar's blues, the darkest one moving a step round each frame.
# Needs ImageMagick's convert (scripts/setup.sh installs it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/resources/Loader.gif}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dots=12
size=32
scale=4 # drawn at four times the size, then scaled down for smooth edges
python3 - "$work" "$dots" "$size" "$scale" <<'PY'
import math, subprocess, sys
work, dots, size, scale = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
big = size * scale
centre = big / 2
ring = 11.5 * scale
head, tail = (31, 95, 191), (216, 229, 246)
for frame in range(dots):
    draw = []
    for step in range(dots):
        # Step 0 is the lead dot; the others trail behind it, fading and shrinking.
        fade = (step / (dots - 1)) ** 0.6
        colour = tuple(round(h + (t - h) * fade) for h, t in zip(head, tail))
        radius = (2.7 - 1.1 * fade) * scale
        angle = 2 * math.pi * ((frame - step) % dots) / dots - math.pi / 2
        x = centre + ring * math.cos(angle)
        y = centre + ring * math.sin(angle)
        draw += ["-fill", "rgb(%d,%d,%d)" % colour,
                 "-draw", "circle %.2f,%.2f %.2f,%.2f" % (x, y, x + radius, y)]
    subprocess.run(["convert", "-size", "%dx%d" % (big, big), "xc:white", *draw,
                    "-filter", "Lanczos", "-resize", "%dx%d" % (size, size),
                    "%s/frame%02d.png" % (work, frame)], check=True)
PY
convert -delay 7 -loop 0 -dispose none "$work"/frame*.png -layers Optimize "$out"
echo "Wrote $out"
