#!/usr/bin/env bash
# run-tests.sh JOBS BUILD...: runs the tests of each BUILD folder with CTest, JOBS at
# once, printing one line per folder; then a summary: the failing tests' output, the
# skipped tests with their reasons, and "tests: N passed, N failed, N skipped". Each
# test's line goes to BUILD/test.log, every test's output to BUILD/test-output.log.
# A folder built with sanitizers gets their options (stop at the first report, leaks
# included). Fails when a test fails, or when a folder has none.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: run-tests.sh JOBS BUILD..." >&2; exit 2; }
jobs=$1
shift
passed=0 failed=0 skipped=0
failures=() skips=() broken=()

# The test numbers and names, and each one's status, from CTest's verbose output: the
# "Start N: NAME" lines, the "i/n Test #N: NAME .... STATUS  T sec" lines, and each
# test's output on lines that begin with "N: ".
results() {  # OUTPUT: "N<TAB>passed|failed|skipped|disabled<TAB>NAME<TAB>CTEST'S WORD" per test
  awk '
    match($0, /^ *Start +[0-9]+: /) {
      line = substr($0, RSTART, RLENGTH); sub(/^ *Start +/, "", line); sub(/: $/, "", line)
      name[line] = substr($0, RSTART + RLENGTH)
      next
    }
    match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
      number = substr($0, RSTART, RLENGTH); sub(/^.*#/, "", number); sub(/: $/, "", number)
      word = $0; sub(/ +[0-9.]+ sec$/, "", word); sub(/^.*( \.+ *|\*\*\*)/, "", word)
      status = "failed"
      if (word == "Passed") status = "passed"
      else if (word == "Skipped") status = "skipped"
      else if (word == "Not Run (Disabled)") status = "disabled"
      print number "\t" status "\t" name[number] "\t" word
    }' "$1"
}
output_of() {  # OUTPUT N: the lines test N printed, without their "N: "
  sed -n "s/^$2: //p; /^$2:\$/s/.*//p" "$1"
}
skip_reason() {  # OUTPUT N: GoogleTest's text after "Skipped", up to its SKIPPED line
  output_of "$1" "$2" | awk '
    /^\[  SKIPPED \]/ { if (reading) exit }
    reading && NF { reason = reason (reason == "" ? "" : "; ") $0 }
    /: Skipped$/ { reading = 1 }
    END { print (reason == "" ? "no reason given" : reason) }'
}

for build in "$@"; do
  build=${build%/}
  title="testing $build/"
  environment=()
  if grep -q '^VANTRELS_SANITIZE:STRING=.' "$build/CMakeCache.txt" 2>/dev/null; then
    title+=" under the sanitizers"
    environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  fi
  echo "$title (each test's line in $build/test.log)"
  output=$build/test-output.log
  (cd "$build" && env "${environment[@]}" ctest -V --no-tests=error -j "$jobs") > "$output" 2>&1
  code=$?
  grep -E '^ *[0-9]+/[0-9]+ +Test +#' "$output" > "$build/test.log"
  count=0
  while IFS=$'\t' read -r number status name word; do
    count=$((count + 1))
    case $status in
      passed) passed=$((passed + 1)) ;;
      skipped|disabled)
        skipped=$((skipped + 1))
        if [ "$status" = disabled ]; then reason="disabled"; else reason=$(skip_reason "$output" "$number"); fi
        skips+=("skipped in $build/: $name: $reason") ;;
      failed)
        failed=$((failed + 1))
        failures+=("$build/"$'\t'"$number"$'\t'"$name ($word)") ;;
    esac
  done < <(results "$output")
  # CTest failing without a failed test: no tests, or CTest itself went wrong.
  if [ $count -eq 0 ] || { [ $code -ne 0 ] && [ ${#failures[@]} -eq 0 ]; }; then
    broken+=("$build")
    echo "=== ctest in $build/ ended with code $code after $count tests; the end of its output:"
    tail -n 20 "$output"
  fi
done

for failure in "${failures[@]}"; do
  IFS=$'\t' read -r build number name <<< "$failure"
  echo "=== failed in $build: $name; its output (from ${build}test-output.log):"
  output_of "${build}test-output.log" "$number"
done
for failure in "${failures[@]}"; do
  IFS=$'\t' read -r build number name <<< "$failure"
  echo "failed in $build: $name"
done
[ ${#skips[@]} -eq 0 ] || printf '%s\n' "${skips[@]}"
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ] && [ ${#broken[@]} -eq 0 ]
