#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# for SECONDS seconds (default 20) on a copy of its seed corpus, one after
# the other.  Prints each target's final libFuzzer stats line.  Exits
# non-zero when any target finds a crash, a leak, a timeout or a failed
# check; the input that shows it is kept under build-fuzz/findings/<target>/.
#
#   sh fuzz/run.sh [SECONDS]
#
# FUZZ_BUILD overrides the build folder, FUZZ_JOBS the build's parallel jobs,
# FUZZ_CMAKE_FLAGS adds options to its configuration.
set -u

SECONDS_EACH=${1:-20}
case $SECONDS_EACH in
  ''|*[!0-9]*) echo "usage: sh fuzz/run.sh [SECONDS]" >&2; exit 2 ;;
esac

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
case $BUILD in /*) ;; *) BUILD=$(pwd)/$BUILD ;; esac
JOBS=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

for tool in clang clang++ cmake; do
  command -v $tool >/dev/null 2>&1 || { echo "fuzz: $tool not found (libFuzzer comes with clang)"; exit 1; }
done

echo "fuzz: building the targets in $BUILD"
mkdir -p "$BUILD" || exit 1
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug \
  -DPICVERT_FUZZ=ON -DPICVERT_TESTS=OFF ${FUZZ_CMAKE_FLAGS:-} >"$BUILD/fuzz-cmake.log" 2>&1 \
  || { cat "$BUILD/fuzz-cmake.log"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" >"$BUILD/fuzz-build.log" 2>&1 \
  || { tail -n 60 "$BUILD/fuzz-build.log"; exit 1; }

# The targets change their working directory: every path handed to
# libFuzzer must be absolute.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/picvert-fuzz.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT INT TERM
FINDINGS=$BUILD/findings

# Inputs large enough for pictures of several thousand bytes, small enough
# for the mutations to stay quick.
max_len() {
  case $1 in
    fuzz_picture|fuzz_pcx|fuzz_describe|fuzz_agree|fuzz_split) echo 16384 ;;
    fuzz_list) echo 2048 ;;
    fuzz_png|fuzz_netpbm|fuzz_to) echo 4096 ;;
    fuzz_getflg|fuzz_to_command) echo 400 ;;
    fuzz_fparse) echo 300 ;;
    *) echo 1024 ;;
  esac
}

status=0
for source in "$HERE"/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  binary=$BUILD/$name
  corpus=$WORK/$name/corpus
  artifacts=$WORK/$name/artifacts
  log=$WORK/$name/log
  scratch=$WORK/$name/scratch
  mkdir -p "$corpus" "$artifacts" "$scratch"
  if [ -d "$HERE/corpus/$name" ]; then cp "$HERE/corpus/$name"/* "$corpus"/ 2>/dev/null; fi

  FUZZ_SCRATCH=$scratch ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$name")" -artifact_prefix="$artifacts/" "$corpus" \
      </dev/null >"$log" 2>&1
  rc=$?

  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  [ -n "$stats" ] || stats=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  [ -n "$stats" ] || stats="(no stats line: stopped before its first report)"
  found=$(ls "$artifacts" 2>/dev/null)
  if [ $rc -ne 0 ] || [ -n "$found" ]; then
    status=1
    echo "$name: FINDING (exit $rc)"
    grep -E 'ERROR|SUMMARY|check failed|runtime error' "$log" | head -n 20
    mkdir -p "$FINDINGS/$name"
    cp "$artifacts"/* "$FINDINGS/$name"/ 2>/dev/null
    cp "$log" "$FINDINGS/$name/log"
    echo "$name: input and log kept in $FINDINGS/$name"
  else
    echo "$name: ok"
  fi
  echo "$name: $stats"
done

[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: FINDINGS (see above)"
exit $status
