#!/bin/sh
# Converts the bundled example pictures with picvert in a scratch folder and
# shows each command with what it printed and its exit status.
#   sh examples/run.sh build/picvert
# The scratch folder is examples-run beside the program (build/examples-run);
# it is made anew on every run, the examples themselves are never touched.
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: sh examples/run.sh path/to/picvert" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(dirname "$program")/examples-run

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$here"/*.pic "$here"/*.pcx "$here"/*.plk "$scratch"/
cd "$scratch" || exit 1
echo "examples copied to $scratch"

failed=0

# Runs picvert with the given arguments, printing the command, its output
# (console lines end in CR LF; shown here without the CR) and its status.
run() {
    echo
    echo "\$ picvert $*"
    "$program" "$@" > .out
    status=$?
    tr -d '\r' < .out
    rm -f .out
    echo "(exit status $status)"
    [ "$status" -eq 0 ] || failed=1
}

# Picture to PCX: each example.pic becomes example.pcx (files picvert makes
# get lower-case names; the messages show the DOS names).
for picture in *.pic; do
    run -W "${picture%.pic}"
done

# PCX to picture: plain storage, then compressed storage (wave.pix), which
# -W reads back under its DOS name.
run -P smile
run -P -M2 wave
run -W -OWAVE2 WAVE.PIX

# Inversion in place: the file keeps its name, lower case included.
run -I SMILE
run -I ring

# Source text: assembler, a font strip cut into characters, one character.
run -A glyphs
run -F glyphs
run -C -OGLYPH1 glyphs

# Linking the pictures named in icons.plk into icons.pic, with icons.ph.
run -L icons
echo
echo "icons.ph:"
tr -d '\r' < icons.ph

echo
echo "files in $scratch:"
ls -l

exit $failed
