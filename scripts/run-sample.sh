#!/usr/bin/env bash
# Runs the bundled sample: BUILD_DIR/vantrels extracts samples/SAMPLE.EXE into a fresh
# folder under out/, then this shows what the program wrote to standard output, its
# exit code and the files it made. Succeeds whenever the program ran, whatever its
# exit code (a non-zero code is the number of errors the program met, not a failure of
# this script).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "run-sample: no folder ${1:-build}" >&2; exit 1; }
binary="$build/vantrels"
[ -x "$binary" ] || { echo "run-sample: $binary is not built" >&2; exit 1; }

mkdir -p "$root/out"
run=$(mktemp -d "$root/out/run-$(date +%Y%m%d-%H%M%S)-XXXX") || exit 1
raw="$run.stdout"
cd "$run" || exit 1

echo "=== in $run:"
echo "=== vantrels ../../samples/SAMPLE.EXE --dos-output"
# The DOS program's own bytes, through cat -v: CR shows as ^M, the zero byte behind a
# printed path as ^@, a bell as ^G. The raw bytes are kept beside the folder.
"$binary" ../../samples/SAMPLE.EXE --dos-output < /dev/null | tee "$raw" | cat -v
code=${PIPESTATUS[0]}
echo
echo "=== (shown through cat -v; the raw bytes are in ${raw#"$root"/})"
echo "=== exit code: $code"
echo "=== files made:"
ls -lR --time-style='+%Y-%m-%d %H:%M:%S' .
exit 0
