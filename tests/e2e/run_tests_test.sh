#!/usr/bin/env bash
# run_tests_test.sh SOURCE: make test's face (scripts/run-tests.sh) on the test sets of
# tests/data/run-tests: the counts, the skip reasons, the failing tests' output and
# nothing of the passing ones', each test's line in the log, and the exit code.
set -uo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
for set in all passing none; do
  cmake -S "$source/tests/data/run-tests" -B "$tmp/$set" -DSET=$set > "$tmp/$set.configure" 2>&1 ||
    { cat "$tmp/$set.configure" >&2; exit 1; }
done

run() {  # BUILD...: run-tests.sh on them; its output in $out, its exit code in $code
  out=$(bash "$source/scripts/run-tests.sh" 2 "$@" 2>&1)
  code=$?
}
expect_line() { grep -qxF -- "$1" <<< "$out" || fail "no line '$1' in:"$'\n'"$out"; }
expect_no() { ! grep -qF -- "$1" <<< "$out" || fail "'$1' shown in:"$'\n'"$out"; }

# Every outcome, over two folders: counted together, the failures shown with their
# output, the summary last.
run "$tmp/all" "$tmp/passing/"
[ $code -eq 1 ] || fail "failing tests: exit code $code"
expect_line "testing $tmp/all/ (each test's line in $tmp/all/test.log)"
expect_line "testing $tmp/passing/ (each test's line in $tmp/passing/test.log)"
expect_line "=== failed in $tmp/all/: Fails (Failed); its output (from $tmp/all/test-output.log):"
expect_line "Expected equality: 42 and 43"
expect_line "=== failed in $tmp/all/: Crashes (Exception: SegFault); its output (from $tmp/all/test-output.log):"
expect_line "about to crash"
expect_line "failed in $tmp/all/: Fails (Failed)"
expect_line "failed in $tmp/all/: Crashes (Exception: SegFault)"
for build in all passing; do
  expect_line "skipped in $tmp/$build/: SkipsAsGoogleTestDoes: no terminal here; nor there"
  expect_line "skipped in $tmp/$build/: SkipsByItsExitCode: no reason given"
done
expect_no "the output of a passing test"
expect_no "Skipped"  # the skipped tests' own output
[ "$(tail -n 1 <<< "$out")" = "tests: 2 passed, 2 failed, 4 skipped" ] ||
  fail "last line: $(tail -n 1 <<< "$out")"
[ "$(wc -l < "$tmp/all/test.log")" = 5 ] || fail "test.log:"$'\n'"$(cat "$tmp/all/test.log")"
grep -q 'Test #4: Fails .*Failed' "$tmp/all/test.log" || fail "no line for Fails in test.log"
grep -qxF '1: the output of a passing test' "$tmp/all/test-output.log" ||
  fail "the passing test's output is not in test-output.log"

# Passing and skipped tests only: success, one line of the folder, skips, summary.
run "$tmp/passing"
[ $code -eq 0 ] || fail "passing tests: exit code $code: $out"
[ "$out" = "testing $tmp/passing/ (each test's line in $tmp/passing/test.log)
skipped in $tmp/passing/: SkipsAsGoogleTestDoes: no terminal here; nor there
skipped in $tmp/passing/: SkipsByItsExitCode: no reason given
tests: 1 passed, 0 failed, 2 skipped" ] || fail "passing tests printed:"$'\n'"$out"

# A folder without tests fails, even beside one that passes.
run "$tmp/passing" "$tmp/none"
[ $code -eq 1 ] || fail "no tests: exit code $code"
expect_line "=== ctest in $tmp/none/ ended with code 8 after 0 tests; the end of its output:"
expect_line "No tests were found!!!"

[ $failures -eq 0 ] || exit 1
echo "run-tests: every check passed"
