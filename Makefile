# Everyday entry points.  CMake builds, CTest tests; every target first
# installs whatever the machine is missing (scripts/install-deps).  `make
# help` lists them.  One target at a time uses a build tree, since they
# share its Wine worlds; a second one, `make clean` too, says which holds
# it and stops (scripts/exclusive).

BUILD := build
MAKEFLAGS += --no-print-directory
ARGS ?=
WORLD ?= win64
JOBS ?= $(shell nproc)
TESTS ?=

# The values as typed reach the scripts through the environment, so that
# no character in them (a space, a quote, a dollar) is read again by make
# or by a shell.  JOBS and WORLD are expanded, for JOBS's default.
export ORLAVINE_BUILD := $(value BUILD)
export ORLAVINE_ARGS := $(value ARGS)
export ORLAVINE_TESTS := $(value TESTS)
export ORLAVINE_RUN_WORLD := $(WORLD)
export ORLAVINE_JOBS := $(JOBS)
export ORLAVINE_SIGN_PKCS12_GIVEN := $(value SIGN_PKCS12)
export ORLAVINE_SIGN_PASSWORD_FILE_GIVEN := $(value SIGN_PASSWORD_FILE)
export ORLAVINE_SIGN_TIMESTAMP_URL := $(value SIGN_TIMESTAMP_URL)

.PHONY: help all deps configure build program run test bench dist docs clean
.PHONY: _configure _build _program _run _test _bench _dist _docs _clean _world
all: build

help:
	@echo 'Targets (each installs what the machine lacks first):'
	@echo '  make run          build Orlavine.exe alone and run it under Wine, in the'
	@echo '                    64-bit world (WoW64, as most users have it) or WORLD=win32'
	@echo '  make test         build everything and run every test, in both worlds'
	@echo '  make bench        time the silent run against its yardsticks'
	@echo '  make dist         the release archive in BUILD/dist (signed when'
	@echo '                    SIGN_PKCS12 and SIGN_PASSWORD_FILE are given)'
	@echo '  make docs         remake the pictures of the README'
	@echo '  make build        build the program and the test programs'
	@echo '  make program      build Orlavine.exe alone'
	@echo '  make configure    configure the build tree with CMake'
	@echo '  make deps         install what the machine lacks, and nothing else'
	@echo '  make clean        stop the build tree'"'"'s Wine worlds and remove it'
	@echo '  make help         this list'
	@echo 'Variables (default in brackets):'
	@echo '  BUILD=dir         the build tree [build]'
	@echo '  JOBS=n            parallel jobs for building and testing [the number of cores, $(JOBS) here]'
	@echo '  WORLD=win32|win64 the Wine world of make run and make bench [win64]'
	@echo '  ARGS=...          the arguments of make run, as a shell would split them, e.g. ARGS=/s [none]'
	@echo '  TESTS=regex       make test runs only the tests whose names match (ctest -R) [all]'
	@echo '  SIGN_PKCS12=file  make dist: the code-signing certificate with its key [none]'
	@echo '  SIGN_PASSWORD_FILE=file  make dist: the file holding its password [none]'
	@echo '  SIGN_TIMESTAMP_URL=url   make dist: an RFC 3161 time stamp server [none]'

deps:
	@scripts/install-deps

# exec: make's own child is then the script that waits for the target and
# cleans up after it, so that make returns only once that is done, on
# SIGTERM too (the shell between them would end at once).
configure build program run test bench dist docs: deps
	@exec scripts/exclusive "$$ORLAVINE_BUILD" "make $@" $(MAKE) _$@

clean:
	@exec scripts/exclusive "$$ORLAVINE_BUILD" "make clean" $(MAKE) _clean

_configure:
	@cmake -S "$$ORLAVINE_SOURCE" --preset linux -B "$$ORLAVINE_TREE" >"$$ORLAVINE_TREE/configure.log" 2>&1 || \
	  { echo "configure failed:"; cat "$$ORLAVINE_TREE/configure.log"; exit 1; }

_build: _configure
	@cmake --build "$$ORLAVINE_TREE" -j "$$ORLAVINE_JOBS"

_program: _configure
	@cmake --build "$$ORLAVINE_TREE" --target Orlavine -j "$$ORLAVINE_JOBS"

# WORLD names one of the worlds that wine-env knows, before anything is
# built or started.
_world:
	@worlds=$$(scripts/wine-env worlds); case " $$worlds " in *" $$ORLAVINE_RUN_WORLD "*) ;; \
	  *) echo "make: WORLD='$$ORLAVINE_RUN_WORLD' is not a world; it is one of: $$worlds" >&2; exit 1 ;; esac

_run: _world _program
	@ORLAVINE_WORLD=$$ORLAVINE_RUN_WORLD exec scripts/run "$$ORLAVINE_TREE"

_test: _build
	@exec scripts/test "$$ORLAVINE_TREE" "$$ORLAVINE_JOBS"

_bench: _world _build
	@cmake --build "$$ORLAVINE_TREE" --target benchmark -j "$$ORLAVINE_JOBS"
	@ORLAVINE_WORLD=$$ORLAVINE_RUN_WORLD scripts/bench "$$ORLAVINE_TREE"

# Signing, when a certificate is given: SIGN_PKCS12 (the certificate and its
# key), SIGN_PASSWORD_FILE (its password) and, for a time stamp,
# SIGN_TIMESTAMP_URL.  The files are named from here; the archive is made
# in the build tree.
_dist: _program
	@absolute() { [ -z "$$1" ] || realpath -m -- "$$1"; }; \
	  ORLAVINE_SIGN_PKCS12=$$(absolute "$$ORLAVINE_SIGN_PKCS12_GIVEN") \
	  ORLAVINE_SIGN_PASSWORD_FILE=$$(absolute "$$ORLAVINE_SIGN_PASSWORD_FILE_GIVEN") \
	  cmake --build "$$ORLAVINE_TREE" --target dist

_docs: _build
	@exec scripts/docs "$$ORLAVINE_TREE"

_clean:
	@scripts/clean "$$ORLAVINE_TREE"
