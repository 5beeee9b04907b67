#!/bin/sh
# The look tools on hostile files: the time and the peak memory (GNU time's
# maximum resident set) of each run against its goal, and --split into a
# folder of 20,000 files against --split into an empty one.  Prints one
# table; exits 1 when a run misses its goal.
#
#   sh bench/bench_look.sh [path/to/picvert]        (the end of make bench)
#
# Files, made here: a 3 GB sparse file that is no image; linked files whose
# 1,000 (77 KB) and 65,535 (852 KB) descriptors all point at one 65,532-byte
# block of compressed rows 32,767 pixels wide; a 128-byte PCX that claims
# 32,767 x 32,767 pixels with BPLIN 0; a linked file of 2,000 small
# pictures.  Needs python3 and GNU time at /usr/bin/time (apt-get install
# time).  BENCH_LOOK_RUNS sets the runs of each split (median taken).
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
PICVERT=${1:-build/picvert}
case $PICVERT in /*) ;; *) PICVERT=$(pwd)/$PICVERT ;; esac
[ -x "$PICVERT" ] || { echo "no program at $PICVERT (make build first)"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time"; exit 1; }
RUNS=${BENCH_LOOK_RUNS:-5}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE/../fuzz" python3 - <<'PY'
import os, struct
from make_corpus import crc16, linked, picture

def shared(count):
    # Rows of one run of 2,048 zero words each: 16,383 rows in 65,532 bytes.
    block = struct.pack("<HH", 0, 2048) * 16383
    crc = crc16(block)
    out = b"PIC\xdc00" + struct.pack("<H", count)
    for k in range(count):
        out += struct.pack("<HhhHI", crc, 32767, 32767, len(block), 12 * (count - 1 - k))
    return out + block

open("shared77.pic", "wb").write(shared(1000))
open("shared852.pic", "wb").write(shared(65535))
header = bytearray(128)
header[0:4] = bytes([10, 5, 1, 1])
struct.pack_into("<hhhh", header, 4, 0, 0, 32766, 32766)
header[65] = 1
open("claims.pcx", "wb").write(bytes(header))
open("two000.pic", "wb").write(linked([(16, 2, bytes([k & 255, k >> 8, 1, 2])) for k in range(2000)]))
os.mkdir("crowded")
for k in range(20000):
    open("crowded/f%05d.dat" % k, "wb").close()
PY
truncate -s 3G huge.bin

STATUS=0
# One run: its label, its goals (seconds, MB; "-" for none), the command.
# Prints a row of the table.
measure() {
    label=$1 goal_s=$2 goal_mb=$3
    shift 3
    /usr/bin/time -f "%e %M" -o time.txt "$@" >out.txt 2>err.txt || true
    # A failed run's status line comes first.
    read -r secs kb <<END
$(tail -n 1 time.txt)
END
    out=$(wc -c <out.txt)
    mb=$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")
    verdict=ok
    if [ "$goal_s" != - ] && awk "BEGIN { exit !($secs > $goal_s) }"; then verdict=OVER; fi
    if [ "$goal_mb" != - ] && awk "BEGIN { exit !($mb > $goal_mb) }"; then verdict=OVER; fi
    [ $verdict = ok ] || STATUS=1
    printf '| %s | %s s | %s MB | %s | %s s, %s MB | %s |\n' "$label" "$secs" "$mb" "$out" "$goal_s" "$goal_mb" "$verdict"
}

echo "The look tools on hostile files (GNU time: elapsed, maximum resident set):"
echo
echo "| run | time | memory | stdout bytes | goal | |"
echo "|---|---|---|---|---|---|"
measure "--info of a 3 GB file that is no image" 1 30 "$PICVERT" --info huge.bin
measure "--info of 65,535 descriptors on one block (852 KB)" 1 30 "$PICVERT" --info shared852.pic
measure "--split of 1,000 descriptors on one block (77 KB), refused" 1 30 "$PICVERT" --split shared77.pic
measure "--show of a 128-byte PCX of 32,767 x 32,767, BPLIN 0" 1 30 "$PICVERT" --show claims.pcx
mkdir -p empty_split
measure "--split of 2,000 bitmaps" - 30 "$PICVERT" --split two000.pic empty_split
rm -rf empty_split

# --split into a folder: the median of RUNS runs, its pieces removed after each.
split_median() {
    dir=$1
    for run in $(seq "$RUNS"); do
        mkdir -p "$dir"
        /usr/bin/time -f "%e" -o time.txt "$PICVERT" --split two000.pic "$dir" 2>err.txt || cat err.txt >&2
        tail -n 1 time.txt
        rm -f "$dir"/two_*.pic "$dir"/two000.plk
    done | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"
}
EMPTY=$(split_median into_empty)
CROWDED=$(split_median crowded)
RATIO=$(awk "BEGIN { printf \"%.1f\", ($CROWDED + 0.001) / ($EMPTY + 0.001) }")
verdict=ok
awk "BEGIN { exit !($RATIO > 3) }" && verdict=OVER && STATUS=1
echo
echo "--split of 2,001 pieces, median of $RUNS runs: into an empty folder $EMPTY s, into a folder of"
echo "20,000 files $CROWDED s; ratio $RATIO (goal: at most 3) $verdict."
exit $STATUS
