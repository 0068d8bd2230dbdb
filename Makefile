# Everyday entry points.  CMake builds, CTest tests; every target first
# installs whatever the machine is missing (scripts/install-deps).  `make
# help` lists them.  One target at a time uses a build tree, since they
# share its Wine worlds; a second one says so and stops.

BUILD := build
MAKEFLAGS += --no-print-directory
ARGS ?=
WORLD ?= win64
JOBS ?= $(shell nproc)

.PHONY: help all deps configure build program run test bench dist docs clean
.PHONY: _run _test _bench _dist _docs
all: build

help:
	@echo 'make run [ARGS=/s] [WORLD=win32]'
	@echo '                    build Orlavine.exe alone and run it under Wine, in the'
	@echo '                    64-bit world (WoW64, as most users have it) or the 32-bit one'
	@echo 'make test           build everything and run every test, in both worlds'
	@echo 'make bench [WORLD=win32]'
	@echo '                    time the silent run against its yardsticks'
	@echo 'make dist           the release archive in $(BUILD)/dist (signed when'
	@echo '                    SIGN_PKCS12 and SIGN_PASSWORD_FILE are given)'
	@echo 'make docs           remake the pictures of the README'
	@echo 'make build          build the program and the test programs'
	@echo 'make clean          remove $(BUILD), its Wine worlds included'
	@echo 'Variables: BUILD=$(BUILD) JOBS=$(JOBS)'

deps:
	@scripts/install-deps

configure: deps
	@mkdir -p $(BUILD)
	@cmake --preset linux -B $(BUILD) >$(BUILD)/configure.log 2>&1 || \
	  { echo "configure failed:"; cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

program: configure
	@cmake --build $(BUILD) --target Orlavine -j $(JOBS)

run test bench dist docs: deps
	@mkdir -p $(BUILD)
	@scripts/exclusive $(BUILD) $(MAKE) BUILD=$(BUILD) JOBS=$(JOBS) _$@

_run: program
	@ORLAVINE_WORLD=$(WORLD) scripts/run $(BUILD) $(ARGS)

_test: build
	@scripts/test $(BUILD) $(JOBS)

_bench: build
	@cmake --build $(BUILD) --target benchmark -j $(JOBS)
	@ORLAVINE_WORLD=$(WORLD) scripts/bench $(BUILD)

# Signing, when a certificate is given: SIGN_PKCS12 (the certificate and its
# key), SIGN_PASSWORD_FILE (its password) and, for a time stamp,
# SIGN_TIMESTAMP_URL.
_dist: program
	@ORLAVINE_SIGN_PKCS12="$(if $(SIGN_PKCS12),$(abspath $(SIGN_PKCS12)))" \
	  ORLAVINE_SIGN_PASSWORD_FILE="$(if $(SIGN_PASSWORD_FILE),$(abspath $(SIGN_PASSWORD_FILE)))" \
	  ORLAVINE_SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" \
	  cmake --build $(BUILD) --target dist

_docs: build
	@scripts/docs $(BUILD)

clean:
	rm -rf $(BUILD)
