#!/bin/sh
# --to side by side with its floor and with Pillow, in one run:
#   - --to png of 2,000 small PCX images, and --to pic of 2,000 small PNGs,
#     each in one process, against cp of the same files into an empty folder
#     (one process) and a Pillow loop in one process over the same files;
#   - one 4,000 x 4,000 drawing, PNG -> PCX -> PNG, against Pillow doing the
#     same, with the peak memory of each step (GNU time's maximum resident
#     set).
#
#   sh bench/bench_to.sh [path/to/picvert]     (the end of make bench)
#
# Needs hyperfine and a python3 with Pillow (Debian's is /usr/bin/python3).
# BENCH_TO_RUNS sets the runs of each row (default 15).
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
PICVERT=${1:-build/picvert}
case $PICVERT in /*) ;; *) PICVERT=$(pwd)/$PICVERT ;; esac
[ -x "$PICVERT" ] || { echo "no program at $PICVERT (make build first)"; exit 1; }
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is missing: apt-get install hyperfine"; exit 1; }
PILLOW=""
for py in /usr/bin/python3 python3; do
    if "$py" -c 'import PIL.Image' 2>/dev/null; then PILLOW=$py; break; fi
done
[ -n "$PILLOW" ] || { echo "a python3 with Pillow is missing"; exit 1; }
RUNS=${BENCH_TO_RUNS:-15}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir pcx png out

# 2,000 line drawings of 32 x 32, each its own, and one 4,000 x 4,000.
"$PILLOW" - <<'PY'
import random
from PIL import Image, ImageDraw
random.seed(22)
for i in range(2000):
    im = Image.new('1', (32, 32), 1)
    d = ImageDraw.Draw(im)
    for _ in range(3):
        x0, y0 = random.randrange(24), random.randrange(24)
        d.ellipse((x0, y0, x0 + random.randrange(4, 9), y0 + random.randrange(4, 9)), outline=0)
        d.line((random.randrange(32), random.randrange(32), random.randrange(32), random.randrange(32)), fill=0)
    im.save('png/i%04d.png' % i)
big = Image.new('1', (4000, 4000), 1)
d = ImageDraw.Draw(big)
for _ in range(600):
    x0, y0 = random.randrange(3900), random.randrange(3900)
    d.ellipse((x0, y0, x0 + random.randrange(10, 100), y0 + random.randrange(10, 100)), outline=0, width=3)
    d.line((random.randrange(4000), random.randrange(4000), random.randrange(4000), random.randrange(4000)), fill=0,
           width=2)
big.save('big.png')
PY
# The PCX images the way -W writes them, made by picvert in one run.
"$PICVERT" --to pcx --dir pcx png/*.png
big_packed=$((4000 * 4000 / 8))

row() {  # LABEL COMMAND: the median in ms of COMMAND run by sh, out/ emptied before each run
    hyperfine --style none --warmup 2 --runs "$RUNS" --prepare 'rm -rf out; mkdir out' \
        --export-json T.JSON "$2" >/dev/null 2>&1 || { echo "hyperfine failed on: $2" >&2; exit 1; }
    "$PILLOW" -c "import json; print('%.1f' % (1000 * json.load(open('T.JSON'))['results'][0]['median']))"
}
peak() {  # COMMAND...: its peak resident set, in MB (GNU time's %M)
    /usr/bin/time -f %M -o PEAK "$@" >/dev/null
    "$PILLOW" -c "print('%.1f' % (int(open('PEAK').read().split()[-1]) / 1024))"
}

PIL_PCX2PNG="$PILLOW -c \"import glob; from PIL import Image
for f in glob.glob('pcx/*.pcx'): Image.open(f).save('out/' + f[4:-4] + '.png')\""
PIL_PNG2PCX="$PILLOW -c \"import glob; from PIL import Image
for f in glob.glob('png/*.png'): Image.open(f).convert('1').save('out/' + f[4:-4] + '.pcx')\""

cp_pcx=$(row cp "cp pcx/*.pcx out/")
to_png=$(row picvert "$PICVERT --to png --dir out pcx/*.pcx")
pil_png=$(row pillow "$PIL_PCX2PNG")
cp_png=$(row cp "cp png/*.png out/")
to_pic=$(row picvert "$PICVERT --to pic --dir out png/*.png")
pil_pic=$(row pillow "$PIL_PNG2PCX")

big_to=$(row picvert "$PICVERT --to pcx big.png --output out/big.pcx && $PICVERT --to png out/big.pcx --output out/big.png")
big_pil=$(row pillow "$PILLOW -c \"from PIL import Image
Image.open('big.png').save('out/big.pcx'); Image.open('out/big.pcx').save('out/big.png')\"")
"$PICVERT" --to pcx big.png --output big.pcx
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is missing: apt-get install time"; exit 1; }
mem_none=$(peak "$PICVERT" --help)
mem_in=$(peak "$PICVERT" --to pcx big.png --output out.pcx)
mem_out=$(peak "$PICVERT" --to png big.pcx --output out.png)
mem_pil=$(peak "$PILLOW" -c "from PIL import Image
Image.open('big.png').save('p.pcx'); Image.open('p.pcx').save('p.png')")

"$PILLOW" - "$cp_pcx" "$to_png" "$pil_png" "$cp_png" "$to_pic" "$pil_pic" "$big_to" "$big_pil" \
    "$mem_in" "$mem_out" "$mem_pil" "$big_packed" "$mem_none" "$RUNS" "$(stat -c %s big.png)" "$(stat -c %s big.pcx)" <<'PY'
import sys
v = [float(x) for x in sys.argv[1:14]]
cp_pcx, to_png, pil_png, cp_png, to_pic, pil_pic, big_to, big_pil, mem_in, mem_out, mem_pil, packed, mem_none = v
runs, png_bytes, pcx_bytes = sys.argv[14:17]
print()
print('--to in one run, medians of %s runs (ms); ratios against cp (the floor, goal 2 x at most)' % runs)
print('and Pillow (goal: at least 1.5 x faster):')
print()
print('| Measurement | cp | picvert --to | Pillow | x floor | Pillow / picvert |')
print('|---|---|---|---|---|---|')
print('| 2,000 PCX of 32 x 32 to PNG | %.1f | %.1f | %.1f | %.2f | %.2f |' % (cp_pcx, to_png, pil_png, to_png / cp_pcx, pil_png / to_png))
print('| 2,000 PNG of 32 x 32 to pic (Pillow: to PCX) | %.1f | %.1f | %.1f | %.2f | %.2f |' % (cp_png, to_pic, pil_pic, to_pic / cp_png, pil_pic / to_pic))
print()
print('4,000 x 4,000 drawing (PNG %s bytes, PCX %s bytes; packed %.1f MB), PNG -> PCX -> PNG:' % (png_bytes, pcx_bytes, packed / 1e6))
print()
print('| Measurement | picvert --to | Pillow | picvert / Pillow (goal 2 x at most) |')
print('|---|---|---|---|')
print('| time, both steps (ms) | %.1f | %.1f | %.2f |' % (big_to, big_pil, big_to / big_pil))
print('| peak memory (MB): PNG -> PCX / PCX -> PNG / Pillow both | %.1f / %.1f | %.1f | %.2f x packed (goal 4 x) |' % (mem_in, mem_out, mem_pil, max(mem_in, mem_out) * 1024 * 1024 / packed))
print('| the same above a run that converts nothing (%.1f MB) | %.1f / %.1f | | %.2f x packed |' % (mem_none, mem_in - mem_none, mem_out - mem_none, (max(mem_in, mem_out) - mem_none) * 1024 * 1024 / packed))
PY
