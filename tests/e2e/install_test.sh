#!/usr/bin/env bash
# install_test.sh SOURCE BUILD: make install and make uninstall (scripts/install.sh) on
# BUILD's programs, in a temporary folder: the installed files are the programs and
# the documentation for users; uninstall removes exactly what install put under the
# same DESTDIR and PREFIX, leaving the files at the PREFIX path itself, folders that
# were there before, other files and files changed since.
set -uo pipefail
source=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# install.sh ACTION PREFIX, with DESTDIR as set; its output in $out, its exit code in $code.
run() {
  out=$(bash "$source/scripts/install.sh" "$1" "$build" "$2" "$tmp/records" 2>&1)
  code=$?
}
expect_line() {  # LINE: a line of the last run's output
  grep -qxF -- "$1" <<< "$out" || fail "no line '$1' in:"$'\n'"$out"
}
files_under() { (cd "$1" && find . ! -type d | sort); }

installed="./bin/vantrels
./bin/vantrels-build
./share/bash-completion/completions/vantrels
./share/bash-completion/completions/vantrels-build
./share/doc/vantrels/README
./share/doc/vantrels/changelog.gz
./share/doc/vantrels/copyright
./share/man/man1/vantrels-build.1.gz
./share/man/man1/vantrels.1.gz"

# A decoy at every path the install uses, at the PREFIX path itself: what an
# uninstall that forgets DESTDIR would remove.
prefix=$tmp/usr
while IFS= read -r file; do
  mkdir -p "$(dirname "$prefix/$file")"
  echo "decoy $file" > "$prefix/$file"
done <<< "$installed"
decoys_intact() {
  while IFS= read -r file; do
    [ "$(cat "$prefix/$file" 2>/dev/null)" = "decoy $file" ] || fail "$1: the decoy $prefix/$file was touched"
  done <<< "$installed"
}

# --- A fresh root: install puts the files there, uninstall empties it.
root=$tmp/root
DESTDIR=$root run install "$prefix"
[ $code -eq 0 ] || fail "install into a fresh root: exit code $code: $out"
expect_line "installed: 9 files under $root$prefix"
[ "$(files_under "$root$prefix")" = "$installed" ] ||
  fail "installed files:"$'\n'"$(files_under "$root$prefix")"
[ "$(find "$root" -mindepth 1 -maxdepth 1)" = "$root/tmp" ] || fail "install wrote beside the PREFIX"
cmp -s "$root$prefix/share/doc/vantrels/copyright" "$source/LICENSE" || fail "the copyright file is not the licence"
cmp -s "$root$prefix/share/doc/vantrels/README" "$source/packaging/README" || fail "the README is not the users' one"
decoys_intact "install"

# The same root by another spelling, but another PREFIX: not what was installed.
DESTDIR=$root/ run uninstall "$tmp/other"
[ $code -eq 1 ] || fail "uninstall of another PREFIX: exit code $code"
expect_line "uninstall: nothing was installed from $build/ under DESTDIR=$root PREFIX=$tmp/other"
expect_line "  (it installed under DESTDIR=$root PREFIX=$prefix)"
[ "$(files_under "$root$prefix")" = "$installed" ] || fail "uninstall of another PREFIX removed files"

folders=$(find "$root" -mindepth 1 -type d | wc -l)
DESTDIR=$root/./ run uninstall "$prefix/"
[ $code -eq 0 ] || fail "uninstall: exit code $code: $out"
expect_line "removed: 9 files and $folders folders"
[ -z "$(ls -A "$root")" ] || fail "uninstall left in the root:"$'\n'"$(cd "$root" && find . | sort)"
decoys_intact "uninstall"

# Nothing is recorded any more: a second uninstall says so and touches nothing.
DESTDIR=$root run uninstall "$prefix"
[ $code -eq 1 ] || fail "second uninstall: exit code $code"
expect_line "uninstall: nothing was installed from $build/ under DESTDIR=$root PREFIX=$prefix"
decoys_intact "second uninstall"

# --- A root that holds things already: what was there, what came later and what
# changed since stays; the folders install made, once empty, go.
root=$tmp/used
mkdir -p "$root$prefix/bin"
echo "theirs" > "$root$prefix/bin/other"
DESTDIR=$root run install "$prefix"
[ $code -eq 0 ] || fail "install into a used root: exit code $code: $out"
DESTDIR=$root run install "$prefix"  # twice: the folders made the first time stay recorded
[ $code -eq 0 ] || fail "second install into a used root: exit code $code: $out"
echo "later" > "$root$prefix/share/doc/vantrels/NOTES"
echo "changed" > "$root$prefix/bin/vantrels-build"
rm "$root$prefix/share/man/man1/vantrels.1.gz"
DESTDIR=$root run uninstall "$prefix"
[ $code -eq 0 ] || fail "uninstall from a used root: exit code $code: $out"
expect_line "removed: 7 files and 4 folders"
expect_line "already gone: 1 file"
expect_line "kept $root$prefix/bin/vantrels-build: it is no longer the file installed"
expect_line "kept $root$prefix/share/doc/vantrels/: it holds other files"
[ "$(grep -c '^kept' <<< "$out")" = 2 ] || fail "kept more than the changed file and one folder: $out"
left=".$prefix/bin/other
.$prefix/bin/vantrels-build
.$prefix/share/doc/vantrels/NOTES"
[ "$(files_under "$root")" = "$left" ] || fail "left in the used root:"$'\n'"$(files_under "$root")"
[ ! -e "$root$prefix/share/man" ] || fail "uninstall left the empty folder share/man it made"
[ "$(cat "$root$prefix/bin/other")" = theirs ] || fail "uninstall changed bin/other"

# --- An install that fails half way (a file stands where a folder must be made): it
# says so, and uninstall removes what it had put there.
root=$tmp/blocked
mkdir -p "$root$prefix/share"
echo "in the way" > "$root$prefix/share/man"
DESTDIR=$root run install "$prefix"
[ $code -eq 1 ] || fail "blocked install: exit code $code: $out"
expect_line "install: what it put there is recorded: uninstall with the same DESTDIR and PREFIX removes it"
[ -f "$root$prefix/bin/vantrels" ] || fail "the blocked install stopped before the programs"
DESTDIR=$root run uninstall "$prefix"
[ $code -eq 0 ] || fail "uninstall after a blocked install: exit code $code: $out"
[ "$(cd "$root" && find . ! -type d)" = ".$prefix/share/man" ] ||
  fail "left after a blocked install:"$'\n'"$(cd "$root" && find . | sort)"
[ "$(cat "$root$prefix/share/man")" = "in the way" ] || fail "uninstall changed the file in the way"
[ ! -e "$root$prefix/bin" ] || fail "uninstall after a blocked install left the folder bin it made"

# --- No DESTDIR: the PREFIX itself, which exists and holds another file.
live=$tmp/live
mkdir -p "$live"
echo "theirs" > "$live/keep"
DESTDIR= run install "$live"
[ $code -eq 0 ] || fail "install without DESTDIR: exit code $code: $out"
[ "$(files_under "$live")" = "$(printf '%s\n' "$installed" ./keep | sort)" ] ||
  fail "installed without DESTDIR:"$'\n'"$(files_under "$live")"
DESTDIR= run uninstall "$live"
[ $code -eq 0 ] || fail "uninstall without DESTDIR: exit code $code: $out"
expect_line "removed: 9 files and 8 folders"
[ "$(cd "$live" && find . | sort)" = "$(printf '.\n./keep')" ] ||
  fail "left without DESTDIR:"$'\n'"$(cd "$live" && find . | sort)"

[ "$(ls -A "$tmp/records" 2>/dev/null)" = "" ] || fail "records left: $(ls "$tmp/records")"
decoys_intact "the end"
[ $failures -eq 0 ] || exit 1
echo "install and uninstall: every check passed"
