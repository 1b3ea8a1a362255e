# make run   builds, then extracts the bundled sample into a fresh folder and shows it
# make test  builds and runs every test
# make sample  builds, then makes samples/SAMPLE.EXE again from samples/source
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test sample clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-sample.sh $(BUILD)

sample: build
	@bash scripts/make-sample.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
