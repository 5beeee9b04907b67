#!/bin/sh
# Installs the programs that the interoperability tests, the manual page
# test and the benchmark run: netpbm, Pillow (for the system's own python3),
# ImageMagick, man and groff, hyperfine.
# As root with apt-get it installs what is missing; otherwise it prints the
# command to run and exits 1 when something is missing.
set -u

missing=""
have() { command -v "$1" >/dev/null 2>&1; }

have ppmtopcx && have pcxtoppm && have pnminvert && have pbmtoxbm || missing="$missing netpbm"
pil=no
for py in /usr/bin/python3 python3; do
  if have "$py" && "$py" -c 'import PIL.Image' >/dev/null 2>&1; then pil=yes; break; fi
done
[ "$pil" = yes ] || missing="$missing python3-pil"
have convert-im6.q16 || have magick || [ -x /usr/bin/convert ] || missing="$missing imagemagick"
have man || missing="$missing man-db"
have groff || missing="$missing groff-base"
have hyperfine || missing="$missing hyperfine"

if [ -z "$missing" ]; then
  exit 0
fi
if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "installing:$missing"
  apt-get update -qq || exit 1
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || exit 1
  exit 0
fi
echo "missing:$missing"
echo "run: sudo apt-get install -y$missing"
exit 1
