# Everyday entry points.  CMake builds, CTest tests; every target first
# installs whatever the machine is missing (scripts/install-deps).
#   make run [ARGS=/s]   build, then run the program under Wine
#   make test            build, then run every test
#   make bench           build, then time the program against an empty one
#   make dist            build, then make the release archive in build/dist
#   make docs            build, then remake the README's pictures

BUILD := build
MAKEFLAGS += --no-print-directory
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench dist docs clean
all: build

deps:
	@scripts/install-deps

configure: deps
	@mkdir -p $(BUILD)
	@cmake --preset default >$(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@scripts/run $(BUILD) $(ARGS)

test: build
	@ctest --preset default -j $(JOBS)

bench: build
	@cmake --build --preset default --target bench -j $(JOBS)
	@scripts/bench $(BUILD)

dist: build
	@scripts/dist $(BUILD)/Orlavine.exe README.md $(BUILD)/dist/Orlavine-0.0.0.4-win32.zip

docs: build
	@scripts/docs $(BUILD)

clean:
	rm -rf $(BUILD)
