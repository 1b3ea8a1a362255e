#!/usr/bin/env bash
# Renders each man page given and fails when the formatter warns about anything.
# Usage: check-man.sh PAGE...   (with groff, else mandoc -Tlint)
set -u
status=0
for page in "$@"; do
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -t -man -ww -Tutf8 "$page" 2>&1 >/dev/null)
  elif command -v mandoc >/dev/null 2>&1; then
    warnings=$(mandoc -Tlint "$page" 2>&1)
  else
    echo "check-man: neither groff nor mandoc is installed" >&2
    exit 2
  fi
  if [ -n "$warnings" ]; then
    echo "check-man: $page:" >&2
    printf '%s\n' "$warnings" >&2
    status=1
  fi
done
exit $status
