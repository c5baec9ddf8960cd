# Entry points: `make run` starts the application, `make test` builds and runs every test (the
# file tests a second time as an unprivileged user), `make install` installs it into PREFIX.
# Both install missing Debian packages first.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE   ?= OFF
WERROR     ?= $(if $(CI),ON,OFF)
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

export CCACHE_DIR ?= $(HOME)/.cache/quorvantis-ccache
# Paths below the checkout are hashed relative to it, so every clone shares one cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
# Debug information names the build folder; leaving it out of the hash lets another checkout's
# build (a worktree, a fresh clone) reuse the objects.
export CCACHE_NOHASHDIR = 1

.PHONY: deps configure build test run install bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DQUORVANTIS_WERROR=$(WERROR) \
	  -DQUORVANTIS_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test but the integration tests runs once. An integration test shares one window manager,
# accessibility bus and sound server with all the others and with the applications it starts, so
# one that fails is run a second time; its first failure stays in the output.
test: build
	@scripts/ci-services sh -c 'ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE integration \
	  && ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -L integration --repeat until-pass:2'
	@scripts/run-unprivileged $(BUILD_DIR)

# The user's desktop entry names this build's executable, so that a browser sign-in reaches it.
run: build
	@scripts/install-user-entry $(BUILD_DIR)/QuorvantisApp/quorvantis-app
	@$(BUILD_DIR)/QuorvantisApp/quorvantis-app

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) >/dev/null
	@update-desktop-database -q $(PREFIX)/share/applications

bench: build
	@scripts/ci-services sh -c 'for b in $(BUILD_DIR)/bench/*Benchmarks; do $$b || exit 1; done'

clean:
	@rm -rf $(BUILD_DIR)
