# The browser build: make -f web/web.mk BUILD=build (the Makefile's `make web` runs it).
#
# The core, compiled unchanged with the host profile's decoders, the in-memory platform
# and the listing's watcher are linked by one emcc command into one script with the
# WebAssembly inside (-sSINGLE_FILE), remade only when a source changes; web/assemble.mjs
# then makes the API's scripts and the page around it in $(BUILD)/web/.
BUILD ?= build
OUT := $(BUILD)/web
# The engine stays outside the folder to publish.
WORK := $(BUILD)/web-engine
ENGINE := $(WORK)/vantrels-engine.js

SOURCES := $(wildcard common/*.cpp archive/*.cpp output/*.cpp methods/*.cpp driver/*.cpp) \
           platform/collecting_dos.cpp platform/dos_date.cpp platform/program_bytes_dos.cpp \
           platform/host/code_page_437.cpp platform/host/plain_text.cpp \
           platform/host/shown_text.cpp platform/host/own_file_view.cpp \
           programs/archive_place.cpp programs/listing.cpp programs/run_record.cpp \
           web/web_run.cpp web/bindings.cpp
HEADERS := $(wildcard common/*.h archive/*.h output/*.h methods/*.h driver/*.h platform/*.h \
                      platform/host/*.h programs/*.h web/*.h)

# Exceptions are WebAssembly's own: a run ends by the platform's Terminate throwing, as on
# the host's in-memory platforms. The engine never fetches, evaluates nor reads files.
EMCC_FLAGS := -std=c++20 -O2 -Wall -Wextra -Wshadow -fwasm-exceptions -I. \
  -sMODULARIZE=1 -sEXPORT_NAME=VantrelsEngine -sSINGLE_FILE=1 -sENVIRONMENT=web,worker \
  -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 \
  -sEXPORTED_FUNCTIONS=_vantrels_run,_vantrels_word,_malloc,_free \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8

# Debian's emscripten runs its JavaScript tools with node and finds their packages
# (acorn) in Debian's folder, which a node from elsewhere does not search.
EMCC := NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH} emcc

ASSEMBLED := $(OUT)/index.html $(OUT)/page.js $(OUT)/page.css $(OUT)/vantrels.js $(OUT)/vantrels.mjs

all: $(ASSEMBLED)

$(ENGINE): $(SOURCES) $(HEADERS) web/web.mk
	@mkdir -p $(dir $@)
	$(EMCC) $(EMCC_FLAGS) $(SOURCES) -o $@

# One command makes them all (a grouped target).
$(ASSEMBLED) &: $(ENGINE) web/assemble.mjs web/vantrels_api.js web/page.js web/index.html \
                web/page.css web/node_modules/.package-lock.json
	node web/assemble.mjs $(ENGINE) $(OUT)

.PHONY: all
