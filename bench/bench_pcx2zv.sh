#!/bin/sh
# -P on the PCX of a 65,520-byte picture (128 x 4,095 pixels, the largest
# plain picture of 16-byte rows), timed against cat of the same PCX and
# picture into one file, which reads and writes about as many bytes; then
# the system calls of one -P run.
#
#   sh bench/bench_pcx2zv.sh [path/to/picvert]
#
# Needs hyperfine (apt-get install hyperfine); strace is optional.
set -eu

PICVERT=${1:-build/picvert}
case $PICVERT in /*) ;; *) PICVERT=$(pwd)/$PICVERT ;; esac
[ -x "$PICVERT" ] || { echo "no program at $PICVERT (make build first)"; exit 1; }
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is missing: apt-get install hyperfine"; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The picture: signature, COUNT 1, descriptor (checksum 0, 128 x 4,095,
# BYTE_SIZE 65,520, OFFSET 0), then random data; -W does not test the
# checksum.  Its PCX is the input of -P.
printf '\120\111\103\334\060\060\001\000\000\000\200\000\377\017\360\377\000\000\000\000' > BENCH.PIC
head -c 65520 /dev/urandom >> BENCH.PIC
"$PICVERT" -S -W BENCH
"$PICVERT" -S -P -OCHECK BENCH
# -W then -P gives the picture back, its checksum now the CRC of the data.
cmp -s -i 20 check.pic BENCH.PIC || { echo "-P did not give back the picture data"; exit 1; }
echo "PCX $(wc -c < bench.pcx) bytes, picture $(wc -c < BENCH.PIC) bytes"

# No shell in between: cat's standard output is the file CAT.OUT, created
# anew for each run; picvert -S writes nothing there and its picture to out.pic.
hyperfine -N --warmup 50 --min-runs 500 --output=./CAT.OUT \
    --command-name "picvert -P" "$PICVERT -S -P -OOUT BENCH" \
    --command-name "cat PCX PIC" "cat bench.pcx BENCH.PIC"
[ "$(wc -c < CAT.OUT)" -eq $(( $(wc -c < bench.pcx) + $(wc -c < BENCH.PIC) )) ] || { echo "cat wrote the wrong file"; exit 1; }
cmp -s out.pic check.pic || { echo "-P wrote another file under hyperfine"; exit 1; }

if command -v strace >/dev/null 2>&1; then
    echo
    echo "System calls of one -P run:"
    strace -c -f -o SYSCALLS "$PICVERT" -S -P -OOUT BENCH
    grep -E '^ *[0-9.]+ .* (read|write|lseek|openat|close|total)$' SYSCALLS || cat SYSCALLS
fi
