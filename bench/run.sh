#!/bin/sh
# Times every operation of picvert on its largest valid input, side by side
# with its floor (cat of what the operation reads and of what it writes, into
# one file) and with netpbm's nearest conversion of the same image where
# there is one, and prints one table of medians and ratios.
#
#   sh bench/run.sh [path/to/picvert]        (make bench)
#
# Inputs, made here: a 1,024 x 511 picture (65,408 data bytes, the most a
# plain picture of 128-byte rows holds) with its PCX made by -W and the same
# image as a PBM; a 1,024-pixel-wide glyph strip of 63 rows; a list of 200
# pictures of that size.  Needs hyperfine and python3; netpbm is optional
# (tests/interop/install-tools.sh installs them).
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
PICVERT=${1:-build/picvert}
case $PICVERT in /*) ;; *) PICVERT=$(pwd)/$PICVERT ;; esac
[ -x "$PICVERT" ] || { echo "no program at $PICVERT (make build first)"; exit 1; }
if ! command -v hyperfine >/dev/null 2>&1; then
    sh "$HERE/../tests/interop/install-tools.sh" || true
    command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is missing: apt-get install hyperfine"; exit 1; }
fi
PYTHON=$(command -v python3 || command -v /usr/bin/python3 || true)
[ -n "$PYTHON" ] || { echo "python3 is missing"; exit 1; }
WARMUP=${BENCH_WARMUP:-10}
RUNS=${BENCH_RUNS:-100}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# ---- inputs ------------------------------------------------------------------

"$PYTHON" - <<'EOF'
import random

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

def write_picture(name, w, h, ink):
    bw = 2 * ((w + 15) // 16)
    data = bytearray(bw * h)
    for y in range(h):
        for x in range(w):
            if ink(x, y):
                data[y * bw + x // 8] |= 1 << (x % 8)
    head = b'PIC\xdc00' + (1).to_bytes(2, 'little') + crc16(data).to_bytes(2, 'little') \
        + w.to_bytes(2, 'little') + h.to_bytes(2, 'little') + len(data).to_bytes(2, 'little') + bytes(4)
    open(name, 'wb').write(head + data)

def write_pbm(name, w, h, ink):
    rows = bytearray()
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if ink(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    open(name, 'wb').write(b'P4\n%d %d\n' % (w, h) + rows)

# The large image: bands of white, of short random runs, of solid blocks and
# of random pixels, so that the run-length code meets every case.
rng = random.Random(1)
W, H = 1024, 511
bits = []
for y in range(H):
    band = (y // 32) % 4
    row, v = [], 0
    for x in range(W):
        if band == 0:
            v = 0
        elif band == 1:
            if rng.random() < 0.15:
                v ^= 1
        elif band == 2:
            v = ((x // 16) + (y // 8)) % 2
        else:
            v = rng.random() < 0.5
        row.append(v)
    bits.append(row)
big = lambda x, y: bits[y][x]
write_picture('WIN.PIC', W, H, big)
write_pbm('BIG.PBM', W, H, big)

# The glyph strip: 2 blank rows, 63 rows of glyphs 3 to 9 columns wide with
# gaps of 1 to 3 blank columns, 1 blank row.
strip = [[0] * W for _ in range(66)]
x = 2
while x < W:
    g = min(rng.randint(3, 9), W - x)
    for c in range(x, x + g):
        strip[2 + rng.randrange(63)][c] = 1
        for r in range(63):
            if rng.random() < 0.4:
                strip[2 + r][c] = 1
    x += g + rng.randint(1, 3)
for r in range(63):
    strip[2 + r][2] = 1
write_picture('STRIP.PIC', W, 66, lambda x, y: strip[y][x])

with open('LIST.PLK', 'w') as f:
    for i in range(200):
        f.write('P%03d\r\n' % i)
EOF

"$PICVERT" -S -W -OPIN WIN                 # PIN.PCX: the PCX of the large picture
"$PICVERT" -S -W STRIP                     # STRIP.PCX
cp WIN.PIC INV.PIC
i=0
while [ $i -lt 200 ]; do cp WIN.PIC "$(printf 'P%03d.PIC' $i)"; i=$((i + 1)); done
LISTED=$(i=0; while [ $i -lt 200 ]; do printf 'P%03d.PIC ' $i; i=$((i + 1)); done)

# Each operation once, so that its output exists for the floor.
for op in "-W WIN" "-P PIN" "-I INV" "-A PIN" "-F STRIP" "-C PIN" "-L LIST"; do
    # shellcheck disable=SC2086
    "$PICVERT" -S $op || { echo "picvert $op failed with status $?"; exit 1; }
done
"$PICVERT" -S -I INV                       # back to the picture as made
cmp -s -i 20 PIN.PIC WIN.PIC || { echo "-W then -P does not give back the picture"; exit 1; }

# ---- timing --------------------------------------------------------------------

# median COMMAND-LINE OUTPUT: the median in seconds of COMMAND-LINE run without
# a shell, its standard output going to the file OUTPUT (created anew for
# every run).
median() {
    hyperfine -N --style none --warmup "$WARMUP" --min-runs "$RUNS" --output="$2" \
        --export-json TIMES.JSON "$1" >/dev/null 2>&1 || { echo "hyperfine failed on: $1" >&2; exit 1; }
    "$PYTHON" -c 'import json; print(json.load(open("TIMES.JSON"))["results"][0]["median"])'
}

have() { command -v "$1" >/dev/null 2>&1; }

: > ROWS
row() {   # op, picvert arguments, floor files, netpbm command or "", its name
    p=$(median "'$PICVERT' -S $2" ./NULL.OUT)
    f=$(median "cat $3" ./FLOOR.OUT)
    n=none
    if [ -n "$4" ]; then
        if have "${4%% *}"; then n=$(median "$4" ./NETPBM.OUT); else n=missing; fi
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$p" "$f" "$n" "$5" >> ROWS
}

row "-W" "-W WIN"     "WIN.PIC WIN.PCX"     "ppmtopcx BIG.PBM" "ppmtopcx"
row "-P" "-P PIN"     "PIN.PCX PIN.PIC"     "pcxtoppm PIN.PCX" "pcxtoppm"
row "-I" "-I INV"     "INV.PIC INV.PIC"     "pnminvert BIG.PBM" "pnminvert"
row "-A" "-A PIN"     "PIN.PCX PIN.ASM"     "pbmtoxbm BIG.PBM" "pbmtoxbm"
row "-F" "-F STRIP"   "STRIP.PCX STRIP.FSC" "" ""
row "-C" "-C PIN"     "PIN.PCX PIN.FSC"     "" ""
row "-L" "-L LIST"    "LIST.PLK $LISTED LIST.PIC LIST.PH" "" ""

# What a process costs before it does anything: picvert -S with no file name
# (the usage text, not printed) against cat of nothing.
START_PICVERT=$(median "'$PICVERT' -S" ./NULL.OUT)
START_CAT=$(median "cat /dev/null" ./FLOOR.OUT)

# ---- the table -------------------------------------------------------------------

CPU=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || true)
[ -n "$CPU" ] || CPU=$(sysctl -n machdep.cpu.brand_string 2>/dev/null || uname -m)
echo "Machine: $(nproc 2>/dev/null || sysctl -n hw.ncpu) processors, $CPU; $(hyperfine --version)"
echo "Medians of at least $RUNS runs without a shell; ratio = picvert / other (below 1: picvert is faster)."
echo
"$PYTHON" - <<'EOF'
def ms(v):
    return '%.2f ms' % (float(v) * 1000)
print('| op | picvert | floor (cat) | ratio | netpbm | ratio |')
print('|---|---|---|---|---|---|')
for line in open('ROWS'):
    op, p, f, n, name = line.rstrip('\n').split('\t')
    if n == 'none':
        net, nr = 'none', '—'
    elif n == 'missing':
        net, nr = name + ' missing', '—'
    else:
        net, nr = '%s (%s)' % (ms(n), name), '%.2f' % (float(p) / float(n))
    print('| %s | %s | %s | %.2f | %s | %s |' % (op, ms(p), ms(f), float(p) / float(f), net, nr))
EOF
"$PYTHON" -c 'import sys; print("\nStart-up alone: picvert -S (no file name) %.2f ms, cat /dev/null %.2f ms." % (float(sys.argv[1]) * 1000, float(sys.argv[2]) * 1000))' "$START_PICVERT" "$START_CAT"
