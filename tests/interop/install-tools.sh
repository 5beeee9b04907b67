#!/bin/sh
# Installs the programs that the interoperability tests, the manual page
# test and the benchmark run: netpbm, Pillow (for the system's own python3),
# ImageMagick, man and groff, hyperfine.
# As root with apt-get it installs what is missing; otherwise it prints the
# command to run and exits 1 when something is missing.  It says so when
# only another python3 than the one on PATH can import Pillow.
set -u

missing=""
have() { command -v "$1" >/dev/null 2>&1; }
pillow() { have "$1" && "$1" -c 'import PIL.Image' >/dev/null 2>&1; }

have ppmtopcx && have pcxtoppm && have pnminvert && have pbmtoxbm || missing="$missing netpbm"
# The tests take whichever of the two has Pillow.
pillow python3 || pillow /usr/bin/python3 || missing="$missing python3-pil"
have convert-im6.q16 || have magick || [ -x /usr/bin/convert ] || missing="$missing imagemagick"
have man || missing="$missing man-db"
have groff || missing="$missing groff-base"
have hyperfine || missing="$missing hyperfine"

# The README's commands type "python3": the first one on PATH, which may be
# a private interpreter that Debian's python3-pil does not serve.
pillow_note() {
  pillow python3 && return
  if first=$(command -v python3); then
    echo "note: the python3 on the PATH ($first) cannot import PIL; /usr/bin/python3 can:"
    echo "  run the Pillow commands with it, or install Pillow for yours (python3 -m pip install Pillow)"
  else
    echo "note: there is no python3 on the PATH; /usr/bin/python3 can import PIL"
  fi
}

if [ -z "$missing" ]; then
  pillow_note
  exit 0
fi
if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "installing:$missing"
  apt-get update -qq || exit 1
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || exit 1
  pillow_note
  exit 0
fi
echo "missing:$missing"
echo "run: sudo apt-get install -y$missing"
exit 1
