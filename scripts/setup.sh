#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, only when something
# is missing. Called by `make run`, `make test` and .ci/run.
set -eu
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# clang and ld.lld build the DOS program (and the fuzz target); DOSBox runs it in the
# tests, and mtools reads the disk image it writes.
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v ld.lld >/dev/null 2>&1 || missing+=(lld)
command -v dosbox >/dev/null 2>&1 || missing+=(dosbox)
command -v mcopy >/dev/null 2>&1 || missing+=(mtools)
ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
  || missing+=(libclang-rt-14-dev)
command -v compress >/dev/null 2>&1 || missing+=(ncompress)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  echo "setup: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
