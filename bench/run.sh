#!/bin/sh
# Times every operation of picvert on its largest valid input, side by side
# with its floor (cat of what the operation reads and of what it writes, into
# one file) and with netpbm's nearest conversion of the same image where
# there is one, and prints one table of medians and ratios.  Then times a
# clean build: every operation on lower-case files with its outputs absent,
# -W, -P and -I on one file in a folder of 5,000 pictures, -L of 200 and of
# 2,000 small pictures, each against its floor (cat, plus one listing of the
# folder), and prints three more tables and the growth of -L.
#
#   sh bench/run.sh [path/to/picvert]        (make bench)
#
# Inputs, made here: a 1,024 x 511 picture (65,408 data bytes, the most a
# plain picture of 128-byte rows holds) with its PCX made by -W and the same
# image as a PBM; a 1,024-pixel-wide glyph strip of 63 rows; a list of 200
# pictures of that size; for the clean builds, copies of these under
# lower-case names and folders of 32 x 32 pictures.  Needs hyperfine and
# python3; netpbm is optional (tests/interop/install-tools.sh installs them).
# BENCH_RUNS and BENCH_WARMUP set the first table's runs; BENCH_NEW_MIN_RUNS,
# BENCH_NEW_MAX_RUNS and BENCH_NEW_WARMUP those of the clean builds;
# BENCH_SLOW_MIN_RUNS and BENCH_SLOW_MAX_RUNS those of -L of 2,000 pictures.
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
loadavg() { cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || uptime | sed 's/.*: //'; }
LOAD_START=$(loadavg)

# ---- inputs ------------------------------------------------------------------

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE/../fuzz" "$PYTHON" - <<'EOF'
import random
from make_corpus import picture  # the format's rules, as the fuzz corpus has them

def write_picture(name, w, h, ink):
    bw = 2 * ((w + 15) // 16)
    data = bytearray(bw * h)
    for y in range(h):
        for x in range(w):
            if ink(x, y):
                data[y * bw + x // 8] |= 1 << (x % 8)
    open(name, 'wb').write(picture(w, h, bytes(data)))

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

"$PICVERT" -S -W -OPIN WIN                 # pin.pcx: the PCX of the large picture
"$PICVERT" -S -W STRIP                     # strip.pcx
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
cmp -s -i 20 pin.pic WIN.PIC || { echo "-W then -P does not give back the picture"; exit 1; }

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

row "-W" "-W WIN"     "WIN.PIC win.pcx"     "ppmtopcx BIG.PBM" "ppmtopcx"
row "-P" "-P PIN"     "pin.pcx pin.pic"     "pcxtoppm pin.pcx" "pcxtoppm"
row "-I" "-I INV"     "INV.PIC INV.PIC"     "pnminvert BIG.PBM" "pnminvert"
row "-A" "-A PIN"     "pin.pcx pin.asm"     "pbmtoxbm BIG.PBM" "pbmtoxbm"
row "-F" "-F STRIP"   "strip.pcx strip.fsc" "" ""
row "-C" "-C PIN"     "pin.pcx pin.fsc"     "" ""
row "-L" "-L LIST"    "LIST.PLK $LISTED list.pic list.ph" "" ""

# What a process costs before it does anything: picvert without arguments
# (the usage text asked for, status 0, into a file) against cat of nothing.
# (-S alone is a wrong command line, status 2, which hyperfine takes for a
# failure.)
START_PICVERT=$(median "'$PICVERT'" ./NULL.OUT)
START_CAT=$(median "cat /dev/null" ./FLOOR.OUT)

# ---- clean builds: lower-case names, outputs absent ------------------------------
#
# The runs above find their outputs in place and their inputs under the
# upper-case names picvert folds every typed name to.  A clean build of
# lower-case files is different work: each name is found only by reading its
# folder, and so is each output that does not exist yet.  Four folders:
#
#   lc/     the inputs above under lower-case names (205 entries)
#   k5/     win.pic and pin.pcx among 4,998 small pictures (5,000 entries)
#   l200/   200 small pictures and list.plk naming them (201 entries)
#   l2000/  2,000 small pictures and list.plk naming them (2,001 entries)
#
# The small pictures are 32 x 32 (148 bytes), so that -L's times are its
# look-ups rather than its bytes.  Each picvert run is preceded (hyperfine
# --prepare) by the removal of its outputs in any case of their names
# (find -iname), so that every run starts with them absent whether picvert
# names them LOGO.PCX or logo.pcx; -I has its picture copied back first.
# The floor of a run is cat of what it reads and of what it writes, into a
# file removed before each run, plus one listing of its folder (ls -f, its
# output to /dev/null), which any case-blind look-up of these names must read
# once.  Every command of these tables, floors included, has a prepare of the
# same kind (a shell running find in the folder), so all run alike.  The
# reference outputs the floor reads lie in ref/, outside the folders.

NEW_WARMUP=${BENCH_NEW_WARMUP:-3}
NEW_MIN=${BENCH_NEW_MIN_RUNS:-20}
NEW_MAX=${BENCH_NEW_MAX_RUNS:-200}
# -L of 2,000 pictures: at least 3 runs, without warm-up (its check run just
# before warms the caches); more while they fit in hyperfine's 3 seconds.
SLOW_MIN=${BENCH_SLOW_MIN_RUNS:-3}
SLOW_MAX=${BENCH_SLOW_MAX_RUNS:-20}

REF=$WORK/ref
PREP=$WORK/prep
mkdir -p "$REF" "$PREP" "$WORK/empty"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE/../fuzz" "$PYTHON" - "$WORK" <<'EOF'
import os, random, shutil, sys
from make_corpus import picture  # the format's rules, as the fuzz corpus has them

work = sys.argv[1]

rng = random.Random(2)
icons = [picture(32, 32, bytes(rng.randrange(256) for _ in range(128))) for _ in range(64)]

def folder(name, count, stem, digits, listed):
    d = os.path.join(work, name)
    os.mkdir(d)
    names = []
    for i in range(count):
        n = '%s%0*d' % (stem, digits, i)
        open(os.path.join(d, n + '.pic'), 'wb').write(icons[i % len(icons)])
        names.append(n)
    if listed:
        with open(os.path.join(d, 'list.plk'), 'w') as f:
            for n in names:
                f.write(n + '\r\n')
    return d

lc = os.path.join(work, 'lc')
os.mkdir(lc)
for src in ['WIN.PIC', 'pin.pcx', 'INV.PIC', 'strip.pcx'] + ['P%03d.PIC' % i for i in range(200)]:
    shutil.copyfile(os.path.join(work, src), os.path.join(lc, src.lower()))
with open(os.path.join(lc, 'list.plk'), 'w') as f:
    for i in range(200):
        f.write('p%03d\r\n' % i)

k5 = folder('k5', 4998, 'ic', 4, False)
shutil.copyfile(os.path.join(work, 'WIN.PIC'), os.path.join(k5, 'win.pic'))
shutil.copyfile(os.path.join(work, 'pin.pcx'), os.path.join(k5, 'pin.pcx'))
folder('l200', 200, 'p', 3, True)
folder('l2000', 2000, 'p', 4, True)
EOF
cp lc/inv.pic "$REF/inv.pic"          # what -I starts from, every run
cp k5/win.pic "$REF/k5win.pic"
for d in lc k5 l200 l2000; do
    n=$(find "$d" -mindepth 1 -maxdepth 1 | wc -l | tr -d ' ')
    echo "$d: $n entries" >> "$WORK/FOLDERS"
done

# prep NAME DIR NAME...: writes a prepare script that removes, in DIR, every
# file whose name is one of the NAMEs in any case, and prints its command.
prep() {
    file=$PREP/$1.sh; dir=$2; shift 2
    expr=""
    for n in "$@"; do
        [ -z "$expr" ] || expr="$expr -o"
        expr="$expr -iname '$n'"
    done
    printf "find '%s' -maxdepth 1 -type f \\\\( %s \\\\) -delete\n" "$dir" "$expr" > "$file"
    echo "sh $file"
}

# refout DIR NAME TAG: moves the output NAME (in any case) of a check run out
# of DIR to ref/TAG, where the floor reads it.
refout() {
    f=$(find "$1" -maxdepth 1 -type f -iname "$2" | head -n 1)
    [ -n "$f" ] || { echo "no output $2 in $1" >&2; exit 1; }
    mv "$f" "$REF/$3"
}

# measure ARGS...: hyperfine's median in seconds and its count of runs, as
# "median runs".  ARGS go to hyperfine before the command.
measure() {
    hyperfine -N --style none --export-json "$WORK/TIMES.JSON" "$@" >/dev/null 2>&1 \
        || { echo "hyperfine failed on: $*" >&2; exit 1; }
    "$PYTHON" -c 'import json; import sys; r = json.load(open(sys.argv[1]))["results"][0]; print(r["median"], len(r["times"]))' "$WORK/TIMES.JSON"
}

fast() { measure --warmup "$NEW_WARMUP" --min-runs "$NEW_MIN" --max-runs "$NEW_MAX" "$@"; }
slow() { measure --warmup 0 --min-runs "$SLOW_MIN" --max-runs "$SLOW_MAX" "$@"; }

# The listing of each folder, and of an empty one (what starting ls costs).
NEWROWS=$WORK/NEWROWS
: > "$NEWROWS"
for d in lc k5 l200 l2000 empty; do
    cd "$WORK/$d"
    echo "$d $(fast --prepare "$(prep "ls-$d" "$WORK/$d" floor.out)" --output=null "ls -f $WORK/$d")" >> "$WORK/LISTINGS"
done
cd "$WORK"

# row TABLE LABEL DIR SPEED "ARGS" "OUTPUTS" "FLOOR FILES" [RESTORE INPUT]
# Runs picvert ARGS once in DIR as a check and keeps its OUTPUTS in ref/ as
# DIR.NAME for the floor; then times picvert ARGS with the OUTPUTS removed
# before each run (and RESTORE, from ref/, copied to INPUT), and cat of FLOOR
# FILES (DIR's files, and ref/... for the reference outputs) into a new file.
# OUTPUTS "-" keeps the outputs of the check run in place (outputs present).
row_new() {
    table=$1 label=$2 dir=$3 speed=$4 args=$5 outs=$6 floor=$7 restore=${8:-} input=${9:-}
    tag=$(printf '%s-%s' "$table" "$label" | tr -c 'A-Za-z0-9' '_')
    cd "$WORK/$dir"
    # shellcheck disable=SC2086
    "$PICVERT" -S $args || { echo "picvert $args failed in $dir with status $?" >&2; exit 1; }
    if [ "$outs" = - ]; then
        prepare=$(prep "$tag-p" "$WORK/$dir" none.none)
    else
        for o in $outs; do
            case $o in *'$'*) ;; *) [ -e "$REF/$dir.$o" ] || refout "$WORK/$dir" "$o" "$dir.$o" ;; esac
        done
        # shellcheck disable=SC2086
        prepare=$(prep "$tag-p" "$WORK/$dir" $outs)
    fi
    if [ -n "$restore" ]; then
        cp "$REF/$restore" "$input"
        echo "cp '$REF/$restore' '$WORK/$dir/$input'" >> "$PREP/$tag-p.sh"
    fi
    p=$($speed --prepare "$prepare" --output="$WORK/NULL.OUT" "'$PICVERT' -S $args")
    [ "$outs" = - ] || sh "$PREP/$tag-p.sh"          # the folder as it was
    [ -z "$restore" ] || cp "$REF/$restore" "$input"
    cat_files=$(echo "$floor" | sed "s|ref/|$REF/|g")
    f=$(fast --prepare "$(prep "$tag-f" "$WORK/$dir" floor.out)" --output=./floor.out "cat $cat_files")
    rm -f floor.out
    printf '%s\t%s\t%s\t%s\t%s\n' "$table" "$label" "$dir" "$p" "$f" >> "$NEWROWS"
    cd "$WORK"
}

LC200=$(i=0; while [ $i -lt 200 ]; do printf 'p%03d.pic ' $i; i=$((i + 1)); done)
L2000=$(i=0; while [ $i -lt 2000 ]; do printf 'p%04d.pic ' $i; i=$((i + 1)); done)

row_new absent -W lc fast "-W win"   "win.pcx"        "win.pic ref/lc.win.pcx"
row_new absent -P lc fast "-P pin"   "pin.pic"        "pin.pcx ref/lc.pin.pic"
row_new absent -I lc fast "-I inv"   'inv.t$$'        "inv.pic inv.pic" inv.pic inv.pic
row_new absent -A lc fast "-A pin"   "pin.asm"        "pin.pcx ref/lc.pin.asm"
row_new absent -F lc fast "-F strip" "strip.fsc"      "strip.pcx ref/lc.strip.fsc"
row_new absent -C lc fast "-C pin"   "pin.fsc"        "pin.pcx ref/lc.pin.fsc"
row_new absent -L lc fast "-L list"  "list.pic list.ph" "list.plk $LC200 ref/lc.list.pic ref/lc.list.ph"

row_new k5 -W k5 fast "-W win" "win.pcx"  "win.pic ref/k5.win.pcx"
row_new k5 -P k5 fast "-P pin" "pin.pic"  "pin.pcx ref/k5.pin.pic"
row_new k5 -I k5 fast "-I win" 'win.t$$'  "win.pic win.pic" k5win.pic win.pic

row_new lists "200, absent"   l200  fast "-L list" "list.pic list.ph" "list.plk $LC200 ref/l200.list.pic ref/l200.list.ph"
row_new lists "200, present"  l200  fast "-L list" -                  "list.plk $LC200 ref/l200.list.pic ref/l200.list.ph"
find "$WORK/l200" -maxdepth 1 -type f \( -iname list.pic -o -iname list.ph \) -delete
row_new lists "2,000, absent" l2000 slow "-L list" "list.pic list.ph" "list.plk $L2000 ref/l2000.list.pic ref/l2000.list.ph"

# ---- the table -------------------------------------------------------------------

CPU=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || true)
[ -n "$CPU" ] || CPU=$(sysctl -n machdep.cpu.brand_string 2>/dev/null || uname -m)
FS=$(df -T "$WORK" 2>/dev/null | awk 'NR == 2 { print $2 }' || true)
echo "Machine: $(nproc 2>/dev/null || sysctl -n hw.ncpu) processors, $CPU; $(uname -sr); file system ${FS:-unknown} ($WORK); $(hyperfine --version)"
echo "Load average at the start: $LOAD_START; at the end: $(loadavg)"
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
"$PYTHON" -c 'import sys; print("\nStart-up alone: picvert without arguments %.2f ms, cat /dev/null %.2f ms." % (float(sys.argv[1]) * 1000, float(sys.argv[2]) * 1000))' "$START_PICVERT" "$START_CAT"

"$PYTHON" - "$WORK" "$NEW_MIN" "$NEW_MAX" "$SLOW_MIN" "$SLOW_MAX" <<'EOF'
import os, sys

work, new_min, new_max, slow_min, slow_max = sys.argv[1:]
def ms(v):
    return '%.2f ms' % (v * 1000)
entries = {}
for line in open(os.path.join(work, 'FOLDERS')):
    d, n = line.split(':')
    entries[d] = int(n.split()[0])
listing = {}
for line in open(os.path.join(work, 'LISTINGS')):
    d, med, runs = line.split()
    listing[d] = float(med)
start = listing['empty']
rows = {}
for line in open(os.path.join(work, 'NEWROWS')):
    table, label, d, p, f = line.rstrip('\n').split('\t')
    p_med, p_runs = p.split()
    f_med, f_runs = f.split()
    rows.setdefault(table, []).append((label, d, float(p_med), int(p_runs), float(f_med)))

def table(name, title):
    print()
    print(title)
    print()
    print('| case | picvert (runs) | floor = cat + ls -f | ratio | floor less one start-up | ratio |')
    print('|---|---|---|---|---|---|')
    for label, d, p, runs, c in rows[name]:
        l = listing[d]
        floor, strict = c + l, c + l - start
        print('| %s | %s (%d) | %s = %.2f + %.2f | %.2f | %s | %.2f |'
              % (label, ms(p), runs, ms(floor), c * 1000, l * 1000, p / floor, ms(strict), p / strict))

print()
print('Outputs absent, lower-case names.  Every picvert run starts with its outputs removed;')
print('the floor is cat of what the run reads and writes plus ls -f of its folder, two')
print('processes where picvert is one; "less one start-up" takes off ls -f of an empty folder')
print('(%s).  Medians of %s to %s runs unless said otherwise.' % (ms(start), new_min, new_max))
table('absent', 'The inputs of the table above under lower-case names, in a folder of %d entries:' % entries['lc'])
table('k5', 'One picture (the 1,024 x 511 one, or its PCX) in a folder of {:,} lower-case pictures:'.format(entries['k5']))
table('lists', '-L of 32 x 32 pictures (148 bytes) in folders of {:,} and {:,} entries; 2,000 pictures: {} to {} runs, no warm-up:'
      .format(entries['l200'], entries['l2000'], slow_min, slow_max))
lists = {label: (p, c + listing[d]) for label, d, p, runs, c in rows['lists']}
small, big = lists['200, absent'], lists['2,000, absent']
print()
print('Growth of -L from 200 to 2,000 pictures (outputs absent), ratio of the medians:'
      ' picvert %.1f, floor %.1f.' % (big[0] / small[0], big[1] / small[1]))
EOF

# The look tools on hostile files, and --split into a crowded folder.
echo
sh "$HERE/bench_look.sh" "$PICVERT"
