#!/usr/bin/env bash
# install.sh install BUILD PREFIX [RECORDS]
#   installs what BUILD's install rules name under $DESTDIR$PREFIX, and records each
#   file it puts there (with its SHA-256) and each folder it makes, one record per
#   DESTDIR and PREFIX in RECORDS (default BUILD/installed).
# install.sh uninstall BUILD PREFIX [RECORDS]
#   removes what the record of the same DESTDIR and PREFIX names, and nothing else:
#   each file that is still the one installed, then each folder it made that is
#   empty. A file changed since, or a folder holding other files, is kept and named.
# Both print one line per step and what they did, with the numbers of files.
set -euo pipefail
usage() { echo "usage: install.sh install|uninstall BUILD PREFIX [RECORDS]" >&2; exit 2; }
[ $# -ge 3 ] && [ $# -le 4 ] || usage
action=$1
build=$2
records=${4:-$build/installed}
case $action in install|uninstall) ;; *) usage ;; esac

case $3 in
  /*) prefix=$(realpath -m -s -- "$3") ;;
  *) echo "$action: PREFIX must be an absolute path, not '$3'" >&2; exit 2 ;;
esac
# DESTDIR is joined to the front of each path as it stands ("/" and "" are the same).
destdir=
if [ -n "${DESTDIR:-}" ]; then
  destdir=$(realpath -m -s -- "$DESTDIR")
  [ "$destdir" != / ] || destdir=
fi
case "$destdir$prefix" in
  *$'\n'*) echo "$action: DESTDIR and PREFIX may not hold a line end" >&2; exit 2 ;;
esac
target=$destdir$prefix
where="DESTDIR=${destdir:-(none)} PREFIX=$prefix"
record=$records/$(printf '%s\n%s\n' "$destdir" "$prefix" | sha256sum | cut -c1-16)

counted() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 ${2}s"; fi; }

# A record: "destdir D" and "prefix P", then "file SHA256 PATH" and "dir PATH" lines,
# the paths as they stand below DESTDIR.
record_files() { sed -n 's/^file //p' "$1"; }
record_dirs() { sed -n 's/^dir //p' "$1"; }

if [ "$action" = install ]; then
  [ -f "$build/cmake_install.cmake" ] || { echo "install: $build/ is not configured" >&2; exit 1; }
  echo "installing under $target"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  log=$stage/log
  # What the rules put where: installed into an empty folder first.
  if ! DESTDIR=$stage/root cmake --install "$build" --prefix "$prefix" > "$log" 2>&1; then
    echo "install: failed; what it printed:" >&2
    cat "$log" >&2
    exit 1
  fi
  {
    echo "destdir $destdir"
    echo "prefix $prefix"
    # The folders missing now are the ones this install makes.
    (cd "$stage/root" && find . -mindepth 1 -type d -printf '/%P\n') |
      while IFS= read -r dir; do
        [ -e "$destdir$dir" ] || printf 'dir %s\n' "$dir"
      done
    (cd "$stage/root" && find . -mindepth 1 ! -type d -printf '/%P\n') |
      while IFS= read -r file; do
        if [ -L "$stage/root$file" ] || [ ! -f "$stage/root$file" ]; then
          echo "install: $file is neither a file nor a folder" >&2
          exit 1
        fi
        printf 'file %s %s\n' "$(sha256sum < "$stage/root$file" | cut -c1-64)" "$file"
      done
  } > "$stage/record"
  files=$(grep -c '^file ' "$stage/record")
  # An earlier install to the same place: the folders it made stay in the record, and
  # so do its files that this one does not replace.
  if [ -f "$record" ]; then
    awk 'NR == FNR { if ($1 == "file") ours[substr($0, 71)] = 1; print; next }
         $1 == "dir" || ($1 == "file" && !(substr($0, 71) in ours))' \
        "$stage/record" "$record" | awk '!seen[$0]++' > "$stage/merged"
    mv "$stage/merged" "$stage/record"
  fi
  # The record is written first, so that a failed install can be undone too.
  mkdir -p "$records"
  cp "$stage/record" "$record"
  if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >> "$log" 2>&1; then
    echo "install: failed; what it printed:" >&2
    cat "$log" >&2
    echo "install: what it put there is recorded: uninstall with the same DESTDIR and PREFIX removes it" >&2
    exit 1
  fi
  echo "installed: $(counted "$files" file) under $target"
  exit 0
fi

if [ ! -f "$record" ]; then
  echo "uninstall: nothing was installed from $build/ under $where" >&2
  for other in "$records"/*; do
    [ -f "$other" ] || continue
    echo "  (it installed under DESTDIR=$(sed -n '1s/^destdir //p' "$other") PREFIX=$(sed -n '2s/^prefix //p' "$other"))" >&2
  done
  exit 1
fi
echo "uninstalling from $target"
removed=0 gone=0 dirs=0
kept=() left=()
declare -A kept_dir=()
while IFS= read -r line; do
  sum=${line:0:64}
  path=$destdir${line:65}
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then
    gone=$((gone + 1))
  elif [ -L "$path" ] || [ ! -f "$path" ] || [ "$(sha256sum < "$path" | cut -c1-64)" != "$sum" ]; then
    kept+=("kept $path: it is no longer the file installed")
  elif rm -f -- "$path"; then
    removed=$((removed + 1))
  else
    left+=("file $sum ${line:65}")
  fi
done < <(record_files "$record")
shopt -s dotglob nullglob
while IFS= read -r dir; do
  path=$destdir$dir
  [ -d "$path" ] && [ ! -L "$path" ] || continue
  entries=("$path"/*)
  if [ ${#entries[@]} -gt 0 ]; then
    # Named once: the deepest folder that holds other files, not each one above it.
    kept_dir[$path]=1
    for entry in "${entries[@]}"; do
      if [ -z "${kept_dir[$entry]:-}" ]; then
        kept+=("kept $path/: it holds other files")
        break
      fi
    done
  elif rmdir -- "$path"; then
    dirs=$((dirs + 1))
  else
    left+=("dir $dir")
  fi
done < <(record_dirs "$record" | LC_ALL=C sort -r)

echo "removed: $(counted $removed file) and $(counted $dirs folder)"
[ $gone -eq 0 ] || echo "already gone: $(counted $gone file)"
[ ${#kept[@]} -eq 0 ] || printf '%s\n' "${kept[@]}"
if [ ${#left[@]} -gt 0 ]; then
  # What could not be removed stays recorded, for the next uninstall.
  { head -n 2 "$record"; printf '%s\n' "${left[@]}"; } > "$record.new"
  mv "$record.new" "$record"
  echo "uninstall: ${#left[@]} could not be removed (the messages above); they stay recorded" >&2
  exit 1
fi
rm -f "$record"
rmdir "$records" 2>/dev/null || true
