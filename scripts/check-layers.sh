#!/usr/bin/env bash
# Checks that the source folders include one another only downwards and that no
# chain of includes closes a circle. Usage: check-layers.sh [ROOT] (default: the
# project's root). Exits 1 and names every include at fault when the rule is broken.
#
# The folders, lowest first; folders of one rank never include each other:
#   platform | common | archive output | methods | driver | programs tools |
#   tests web | bench fuzz
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

declare -A rank=([platform]=0 [common]=1 [archive]=2 [output]=2 [methods]=3 [driver]=4
                 [programs]=5 [tools]=5 [tests]=6 [web]=6 [bench]=7 [fuzz]=7)

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

for folder in "${!rank[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r included; do
      target=${included%%/*}
      [ -n "${rank[$target]+x}" ] || continue
      if [ "$target" != "$folder" ] && [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
        echo "check-layers: $file includes $included: $folder may not stand on $target" >&2
        status=1
      fi
      [ -f "$included" ] && echo "$file $included" >> "$edges"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    echo "$file $file" >> "$edges"
  done < <(find "$folder" \( -path tests/data -o -path web/node_modules \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print)
done

if ! loops=$(tsort < "$edges" 2>&1 >/dev/null); then
  echo "check-layers: includes close a circle:" >&2
  printf '%s\n' "$loops" | sed 's/^tsort: //' >&2
  status=1
fi
exit $status
