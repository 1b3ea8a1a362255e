#!/usr/bin/env bash
# Installs what a purpose needs on a Debian machine, only what is missing:
#   setup.sh build     cmake, g++, make, gzip, clang, lld: the programs
#   setup.sh test      GoogleTest, ncompress, time, groff, DOSBox: the tests and benchmarks
#   setup.sh package   dpkg-dev, file, man-db, lintian: the Debian package and its check
#   setup.sh fuzz      clang and its sanitizer and fuzzer runtime
#   setup.sh all       everything above
# Several purposes may be given. make run asks for build, make test for build and test,
# make deb for build and package, make fuzz and .ci/run for all.
set -eu
missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { ls $1 >/dev/null 2>&1 || missing+=("$2"); }

for purpose in "${@:-build}"; do
  case $purpose in
    build|test|package|fuzz) purposes+=" $purpose" ;;
    all) purposes+=" build test package fuzz" ;;
    *) echo "setup: unknown purpose $purpose (build, test, package, fuzz, all)" >&2; exit 2 ;;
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
      # DOSBox runs the DOS program in the tests.
      need_command dosbox dosbox ;;
    package)
      need_command dpkg-shlibdeps dpkg-dev
      need_command file file
      need_command man man-db
      need_command lintian lintian ;;
    fuzz)
      need_command clang++ clang
      need_file "/usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a" \
        libclang-rt-14-dev ;;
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
