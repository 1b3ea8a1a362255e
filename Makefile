# make run         builds the programs, then extracts the bundled sample into a fresh
#                  folder and shows it
# make dos         builds the DOS program alone, the stub image of every self-extracting
#                  file (build/dos/stub_image.bin)
# make web         builds the browser build: the extractor as WebAssembly inside its
#                  JavaScript API, and the page that uses it (build/web/index.html)
# make test        builds and runs every test twice: a release build (build/), and one
#                  with the address and undefined-behaviour sanitizers (build-sanitize/),
#                  the browser build's tests with the release build's; then the failing
#                  tests' output, the skipped ones with their reasons and the counts
#                  (each test's line in BUILD/test.log, every test's output in
#                  BUILD/test-output.log)
# make install     installs vantrels, vantrels-build, their man pages, bash completion
#                  and documentation under PREFIX (default /usr/local), below DESTDIR
#                  if given, recording what it put there in build/installed/
# make uninstall   removes what make install put under the same DESTDIR and PREFIX,
#                  and nothing else
# make deb         makes a Debian package of the same files (build/vantrels_*.deb)
# make sample      makes samples/SAMPLE.EXE again from samples/source
# make fuzz        runs the whole-run fuzz target for SECONDS seconds (default 600) on
#                  FUZZ_JOBS processes (default 1), keeping what it finds in
#                  FUZZ_CORPUS, then each decoder target (a decoder family against its
#                  plain twin) and the round-trip target for DECODER_SECONDS seconds
#                  each (default a fifth of SECONDS)
# make fuzz-short  a fuzz run of about two minutes (CI runs it after the tests)
# make fuzz-corpus writes the seed corpus fuzz/corpus/ again
#
# The builds' own output goes to log files in the build folders (configure.log,
# build.log, ...), shown only when a step fails.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_CORPUS ?= $(FUZZ_BUILD)/corpus
FUZZ_JOBS ?= 1
SECONDS ?= 600
DECODER_SECONDS ?= $(shell expr $(SECONDS) / 5)
DECODER_TARGETS = stored_fuzzer run_length_fuzzer squeeze_fuzzer static_lzw_fuzzer \
                  dynamic_lzw_fuzzer round_trip_fuzzer
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
export DESTDIR

STEP = bash scripts/step.sh
PROGRAMS = --target vantrels vantrels-build gzipped_docs

FUZZ_FLAGS = -timeout=1 -rss_limit_mb=2048 -max_len=8192 -artifact_prefix=$(FUZZ_BUILD)/
ifneq ($(FUZZ_JOBS),1)
FUZZ_FLAGS += -jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS)
endif

.PHONY: all programs build build-sanitize dos web run test install uninstall deb sample \
        fuzz-build fuzz fuzz-short fuzz-corpus clean

all: build

# The programs alone: what make run, make install and make deb need.
programs:
	@bash scripts/setup.sh build
	@$(STEP) $(BUILD)/configure.log "configuring $(BUILD)/ (the programs)" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVANTRELS_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	@$(STEP) $(BUILD)/build.log "building vantrels and vantrels-build" \
	  cmake --build $(BUILD) -j $(JOBS) $(PROGRAMS)

build:
	@bash scripts/setup.sh build test
	@$(STEP) $(BUILD)/configure.log "configuring $(BUILD)/ (programs, tests, benchmarks)" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVANTRELS_TESTS=ON
	@$(STEP) $(BUILD)/build.log "building $(BUILD)/" cmake --build $(BUILD) -j $(JOBS)

dos:
	@bash scripts/setup.sh build
	@$(STEP) $(BUILD)/configure.log "configuring $(BUILD)/" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	@$(STEP) $(BUILD)/build.log "building the DOS program" cmake --build $(BUILD) -j $(JOBS) --target dos
	@ls -l $(BUILD)/dos/stub_image.bin

# The browser build (web/web.mk): one emcc link, remade only when a source changes.
web:
	@bash scripts/setup.sh web
	@$(STEP) $(BUILD)/web.log "building $(BUILD)/web/ (the browser build)" \
	  $(MAKE) --no-print-directory -f web/web.mk BUILD=$(BUILD)

# Line tables and -O1: the checks and stack traces of -O2 -g at half the compile time.
# The benchmarks are never run there.
build-sanitize:
	@bash scripts/setup.sh build test
	@$(STEP) $(SANITIZE_BUILD)/configure.log "configuring $(SANITIZE_BUILD)/ (address and undefined-behaviour sanitizers)" \
	  cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVANTRELS_BENCHMARKS=OFF \
	  -DVANTRELS_SANITIZE=address,undefined
	@$(STEP) $(SANITIZE_BUILD)/build.log "building $(SANITIZE_BUILD)/" \
	  cmake --build $(SANITIZE_BUILD) -j $(JOBS)

run: programs
	@bash scripts/run-sample.sh $(BUILD)

test: build build-sanitize web
	@bash scripts/run-tests.sh $(JOBS) $(BUILD) $(SANITIZE_BUILD)

install: programs
	@bash scripts/install.sh install $(BUILD) $(PREFIX)

uninstall:
	@bash scripts/install.sh uninstall $(BUILD) $(PREFIX)

deb: programs
	@bash scripts/setup.sh package
	@$(STEP) $(BUILD)/deb.log "packing the Debian package" \
	  sh -c 'cd $(BUILD) && cpack -G DEB'
	@ls $(BUILD)/vantrels_*.deb

sample: programs
	@bash scripts/make-sample.sh $(BUILD)

fuzz-build:
	@bash scripts/setup.sh build fuzz
	@$(STEP) $(FUZZ_BUILD)/configure.log "configuring $(FUZZ_BUILD)/ (the fuzz target, with clang)" \
	  cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	@$(STEP) $(FUZZ_BUILD)/build.log "building $(FUZZ_BUILD)/" cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The decoder targets' seeds are written afresh into the build folder; what each finds
# stays in FUZZ_BUILD/corpus-<target>, its output in FUZZ_BUILD/<target>.log.
fuzz: fuzz-build
	@mkdir -p $(FUZZ_CORPUS)
	$(FUZZ_BUILD)/extract_fuzzer -max_total_time=$(SECONDS) $(FUZZ_FLAGS) $(FUZZ_CORPUS) fuzz/corpus
	@rm -rf $(FUZZ_BUILD)/seeds && mkdir -p $(FUZZ_BUILD)/seeds
	@$(FUZZ_BUILD)/make_corpus --decoders $(FUZZ_BUILD)/seeds
	@for target in $(DECODER_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$target; \
	  echo "$$target for $(DECODER_SECONDS) s (log: $(FUZZ_BUILD)/$$target.log)"; \
	  if ! $(FUZZ_BUILD)/$$target -max_total_time=$(DECODER_SECONDS) $(FUZZ_FLAGS) \
	      $(FUZZ_BUILD)/corpus-$$target $(FUZZ_BUILD)/seeds/$$target > $(FUZZ_BUILD)/$$target.log 2>&1; then \
	    tail -n 40 $(FUZZ_BUILD)/$$target.log; exit 1; \
	  fi; \
	  grep -E "^#[0-9]+[[:space:]]+DONE" $(FUZZ_BUILD)/$$target.log | tail -n 1; \
	done

fuzz-short:
	@$(MAKE) --no-print-directory fuzz SECONDS=50 DECODER_SECONDS=12

fuzz-corpus: fuzz-build
	@rm -f fuzz/corpus/*
	@$(FUZZ_BUILD)/make_corpus fuzz/corpus

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
