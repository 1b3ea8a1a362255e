# make run         builds, then extracts the bundled sample into a fresh folder and shows it
# make dos         builds the DOS program's stub image (build/dos/stub_image.bin)
# make test        builds and runs every test twice: a release build (build/), and one
#                  with the address and undefined-behaviour sanitizers (build-sanitize/)
# make sample      builds, then makes samples/SAMPLE.EXE again from samples/source
# make fuzz        runs the fuzz target for SECONDS seconds (default 600) on FUZZ_JOBS
#                  processes (default 1), keeping what it finds in FUZZ_CORPUS
# make fuzz-short  a one-minute fuzz run (CI runs it after the tests)
# make fuzz-corpus writes the seed corpus fuzz/corpus/ again
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_CORPUS ?= $(FUZZ_BUILD)/corpus
FUZZ_JOBS ?= 1
SECONDS ?= 600
JOBS ?= $(shell nproc)

FUZZ_FLAGS = -timeout=1 -rss_limit_mb=2048 -max_len=8192 -artifact_prefix=$(FUZZ_BUILD)/
ifneq ($(FUZZ_JOBS),1)
FUZZ_FLAGS += -jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS)
endif

.PHONY: all setup build build-sanitize dos run test sample fuzz-build fuzz fuzz-short fuzz-corpus clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

dos: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target dos

build-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTRELS_SANITIZE=address,undefined >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

run: build
	@bash scripts/run-sample.sh $(BUILD)

sample: build
	@bash scripts/make-sample.sh $(BUILD)

test: build build-sanitize
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

fuzz-build: setup
	@cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@mkdir -p $(FUZZ_CORPUS)
	$(FUZZ_BUILD)/extract_fuzzer -max_total_time=$(SECONDS) $(FUZZ_FLAGS) $(FUZZ_CORPUS) fuzz/corpus

fuzz-short:
	@$(MAKE) --no-print-directory fuzz SECONDS=60

fuzz-corpus: fuzz-build
	@rm -f fuzz/corpus/*
	@$(FUZZ_BUILD)/make_corpus fuzz/corpus

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
