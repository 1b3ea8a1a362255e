#!/usr/bin/env bash
# Installs what a purpose needs on a Debian machine, only what is missing:
#   setup.sh build     cmake, g++, make, gzip, clang, lld: the programs
#   setup.sh test      GoogleTest, ncompress, time, groff, DOSBox, Chromium: the tests and
#                      benchmarks (Chromium opens the browser build's page)
#   setup.sh package   dpkg-dev, file, man-db, lintian: the Debian package and its check
#   setup.sh fuzz      clang and its sanitizer and fuzzer runtime
#   setup.sh web       emscripten, Node.js and npm, then web/'s packages (npm ci): the
#                      browser build
#   setup.sh all       everything above
# Several purposes may be given. make run asks for build, make test for build, test and
# web, make web for web, make deb for build and package, make fuzz and .ci/run for all.
set -eu
missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { ls $1 >/dev/null 2>&1 || missing+=("$2"); }

for purpose in "${@:-build}"; do
  case $purpose in
    build|test|package|fuzz|web) purposes+=" $purpose" ;;
    all) purposes+=" build test package fuzz web" ;;
    *) echo "setup: unknown purpose $purpose (build, test, package, fuzz, web, all)" >&2; exit 2 ;;
  esac
done

for purpose in $purposes; do
  case $purpose in
    build)
      need_command cmake cmake
      need_command g++ g++
      need_command make make
      need_command gzip gzip
      # clang and ld.lld build the DOS program, the stub of every self-extracting file.
      need_command clang++ clang
      need_command ld.lld lld ;;
    test)
      need_file /usr/include/gtest/gtest.h libgtest-dev
      need_command compress ncompress
      need_file /usr/bin/time time
      need_command groff groff-base
      # DOSBox runs the DOS program in the tests, Chromium the browser build's page.
      need_command dosbox dosbox
      need_command chromium chromium ;;
    package)
      need_command dpkg-shlibdeps dpkg-dev
      need_command file file
      need_command man man-db
      need_command lintian lintian ;;
    fuzz)
      need_command clang++ clang
      need_file "/usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a" \
        libclang-rt-14-dev ;;
    web)
      need_command emcc emscripten
      need_command node nodejs
      need_command npm npm
      packages=yes ;;
  esac
done

if [ ${#missing[@]} -gt 0 ]; then
  # The same package may be wanted by two purposes.
  read -r -a missing <<< "$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  echo "setup: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# web/'s npm packages (the zip library the page bundles, the browser driver of its tests)
# when those installed are not the ones package-lock.json pins.
if [ "${packages:-}" = yes ]; then
  web=$(cd "$(dirname "$0")/../web" && pwd)
  if ! (cd "$web" && node -e '
      const want = require("./package-lock.json").packages;
      const have = require("./node_modules/.package-lock.json").packages;
      for (const name in want) {
        if (name !== "" && (!have[name] || have[name].version !== want[name].version)) process.exit(1);
      }' 2>/dev/null); then
    echo "setup: installing web/'s npm packages (npm ci)" >&2
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
fi
