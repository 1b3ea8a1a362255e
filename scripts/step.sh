#!/usr/bin/env bash
# step.sh LOG TITLE COMMAND...: prints TITLE on one line and runs COMMAND with its
# output in LOG (written afresh); when it fails, shows the log and fails too.
set -u
log=$1
title=$2
shift 2
printf '%s\n' "$title"
mkdir -p "$(dirname "$log")"
if ! "$@" > "$log" 2>&1; then
  echo "failed; what it printed (from $log):" >&2
  cat "$log" >&2
  exit 1
fi
