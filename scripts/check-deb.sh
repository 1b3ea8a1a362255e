#!/usr/bin/env bash
# Makes the Debian package, checks it with lintian (any error fails; the other tags
# are shown), installs it with dpkg, runs the installed program by its full path on
# the bundled sample, checks that man finds its page, and removes the package again,
# also when a step fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
make --no-print-directory deb
deb=$(ls build/vantrels_*.deb)

echo "checking $deb with lintian"
# Its tags go to standard output; what it says on standard error (that it runs as
# root, say) is shown only when it fails.
if ! lintian --fail-on error --display-info "$deb" 2> build/lintian.err; then
  cat build/lintian.err >&2
  echo "check-deb: lintian failed on $deb (an E: tag, or the messages above)" >&2
  exit 1
fi
if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi

work=$(mktemp -d)
cleanup() {
  $SUDO dpkg --purge vantrels >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "installing $deb"
$SUDO dpkg -i "$deb" >/dev/null
/usr/bin/vantrels --version
cd "$work"
set +e
/usr/bin/vantrels "$root/samples/SAMPLE.EXE" < /dev/null > sample.out
code=$?
set -e
if [ $code -ne 0 ]; then
  echo "check-deb: the installed vantrels ended the sample with exit code $code" >&2
  cat -v sample.out >&2
  exit 1
fi
for file in README.TXT POEM.TXT DOCS/NOTES.TXT DOCS/HISTORY.TXT; do
  cmp "$root/samples/source/$(echo "$file" | tr 'A-Z' 'a-z')" "$file"
done
echo "the installed vantrels extracted the sample"
man -w vantrels
man -w vantrels-build
cd "$root"
