# Everyday entry points.  CMake builds, CTest tests; every target first
# installs whatever the machine is missing (scripts/install-deps).
#   make run [ARGS=/s]   build, then run the program under Wine
#   make test            build, then run every test
#   make bench           build, then time the program against an empty one

BUILD := build
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean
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

clean:
	rm -rf $(BUILD)
