# Front door of the build. `make` builds everything into build/ (the program is build/ombrel);
# `make run` and `make test` first install whatever is missing.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
SAMPLE := samples/SampleNewsletter.pub

.PHONY: all setup assets converter native run test clean install uninstall

all: assets converter native

setup:
	@scripts/setup.sh

# Third-party files the page needs (libraries, fonts), copied from installed packages into build/web/.
assets:
	@scripts/place-web-assets.sh

# The converter's WebAssembly module (into build/web/document/convert/) and its dependencies (cached outside the clone).
converter:
	@converter/build.sh

# Native programs and C++ tests; the host embeds web/ and build/web/, so this runs after the steps
# that fill the latter.
native: assets converter
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# Without a display the sample is converted on the command line (PDF and PowerPoint in ./out/).
run: setup all
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Pas d’écran : conversion de $(SAMPLE) dans ./out/"; \
	  $(BUILD)/ombrel --convert=both --out=out $(SAMPLE); \
	else \
	  $(BUILD)/ombrel $(SAMPLE); \
	fi

test: setup all
	@tests/run-all.sh

clean:
	rm -rf $(BUILD)

# Desktop integration for the current user (or system-wide as root); PREFIX=... to choose.
install: all
	@scripts/desktop-install.sh install

uninstall:
	@scripts/desktop-install.sh uninstall

# Every metafile picture of the test documents (CORPUS=FOLDER for others), Ombrel's PDF and PNG
# against LibreOffice's PDF: the ink in each picture's box (a check that prints its figures).
.PHONY: check-metafiles
check-metafiles: native
	@node tests/export/metafile-ink.js $(CORPUS)

# Time and size of the PDF and Word exports over the corpus (a benchmark that prints figures, not a test).
.PHONY: bench-export
bench-export:
	@node tests/export/bench-export.js

# What one connection can make the host spend: memory, idle CPU, refused bodies (figures only).
.PHONY: bench-front
bench-front: native
	@node tests/host/front-bench.js

# Batch conversion speed and memory (figures only): scripts/bench-batch.sh.
.PHONY: bench-batch
bench-batch: all
	@SAMPLE=$(SAMPLE) scripts/bench-batch.sh

# Converter speed, native against WebAssembly, and module size (figures only, not a test).
.PHONY: bench-converter
bench-converter: native
	@node tests/converter/bench-converter.js

# Bounded libFuzzer run over the converter (FUZZ_SECONDS, default 180); not part of `make test`.
.PHONY: fuzz-converter
fuzz-converter:
	@converter/fuzz.sh

# One run against SHARDS shards at once over the same folder on this machine (figures only).
.PHONY: bench-shards
bench-shards: all
	@scripts/bench-shards.sh

# Time of `ombrel --thumbnail` over the corpus (figures only).
.PHONY: bench-thumbnail
bench-thumbnail: all
	@scripts/bench-thumbnail.sh
