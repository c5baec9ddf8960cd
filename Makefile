# Entry points: `make run` starts the application, `make test` builds and runs every test.
# Both install missing Debian packages first.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE   ?= OFF
WERROR     ?= $(if $(CI),ON,OFF)
JOBS       ?= $(shell nproc)

export CCACHE_DIR ?= $(HOME)/.cache/quorvantis-ccache
# Paths below the checkout are hashed relative to it, so every clone shares one cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: deps configure build test run bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DQUORVANTIS_WERROR=$(WERROR) \
	  -DQUORVANTIS_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/ci-services ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@$(BUILD_DIR)/QuorvantisApp/quorvantis-app

bench: build
	@scripts/ci-services sh -c 'for b in $(BUILD_DIR)/bench/*Benchmarks; do $$b || exit 1; done'

clean:
	@rm -rf $(BUILD_DIR)
