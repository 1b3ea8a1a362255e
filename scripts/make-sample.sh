#!/usr/bin/env bash
# make-sample.sh BUILD_DIR [OUTPUT]
# Makes samples/SAMPLE.EXE (or OUTPUT) from samples/source with BUILD_DIR/vantrels-build.
# The files are stamped with fixed times first (in a copy), so that the sample comes out
# the same, byte for byte, on every machine and from every checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
tool="$build/vantrels-build"
output="${2:-$root/samples/SAMPLE.EXE}"
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac
[ -x "$tool" ] || { echo "make-sample: $tool is not built" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -R "$root/samples/source/." "$stage/"

export TZ=UTC
stamp() { touch -m -d "$2" "$stage/$1"; }
stamp readme.txt       '1994-03-14 09:26:52'
stamp poem.txt         '1993-11-02 21:15:08'
stamp docs/history.txt '1992-06-30 18:42:16'
stamp docs/notes.txt   '1994-03-14 09:30:00'
stamp docs             '1994-03-14 09:31:44'

# Stored, so that the sample shows its texts as they are inside the file.
(cd "$stage" && "$tool" --method=2 "$output" readme.txt poem.txt docs)
echo "made $output ($(wc -c < "$output") bytes)"
