# The two everyday commands: `make run` (build, then open the window or run the console
# demonstration) and `make test` (build, then run every test). Both install what is missing.
BUILD     ?= build
BUILD_SAN ?= build-sanitize
JOBS      ?= $(shell nproc)

.PHONY: deps build run test test-sanitize bench install deb fuzz-ci fuzz-long clean web web-run \
        web-test web-bench

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(BUILD)/bin/cpsdemo ]; then \
	  $(BUILD)/bin/cpsdemo; \
	else \
	  echo "No display: running the console demonstration (cps demo compress) instead."; \
	  $(BUILD)/bin/cps demo compress; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DCPS_SANITIZE=ON -DCPS_BUILD_BENCH=OFF
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bin/cps_bench ../shared/corpus

# Installing from source: `make install PREFIX=/usr/local` (or DESTDIR=... for staging).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages build-deb/<package>_<version>_<arch>.deb: libcps1, libcps-dev, cps,
# cps-demo and cps-data (Release, below /usr, hardened, reproducible; scripts/build-deb.sh).
BUILD_DEB ?= build-deb
deb: deps
	scripts/build-deb.sh $(BUILD_DEB) $(JOBS)

# Fuzzing with clang's libFuzzer (build-fuzz). fuzz-ci: every target for about a minute, a few
# at a time, failing on any crash, leak or sanitizer report. fuzz-long: all targets at once for
# FUZZ_SECONDS each, with the cores shared among them; corpora and crash files stay in
# build-fuzz/fuzz-runs/<target>/ and grow from run to run.
FUZZ_SECONDS ?= 1800
FUZZ_FORKS   ?= $(shell n=$$(( $(JOBS) / 7 )); [ $$n -ge 1 ] && echo $$n || echo 1)

fuzz-ci: deps
	scripts/fuzz.sh -b build-fuzz -t 60

fuzz-long: deps
	scripts/fuzz.sh -b build-fuzz -t $(FUZZ_SECONDS) -p 7 -j $(FUZZ_FORKS)

# The demonstration in a web browser (docs/WEB.md): `make web` builds the static site into
# build-web/ with emscripten (its own CMake tree in build-emscripten/); `make web-run` serves it
# on 127.0.0.1; `make web-test` runs the browser tests (headless Chromium, puppeteer-core) against
# it, beside the native cps of build/; `make web-bench` measures the coders' speed in the browser
# beside the native program on ../shared/corpus.
BUILD_WASM ?= build-emscripten
WEB_SITE   ?= build-web
WEB_PORT   ?= 8027
# Debian's emcc runs its JavaScript tools with the machine's node, which finds emscripten's
# modules only there when it is not Debian's own node. Debian's package brings the system
# libraries prebuilt; a user who cannot write their cache reads it as it is (frozen).
EMENV = NODE_PATH=/usr/share/nodejs $(if $(shell test -w /usr/share/emscripten/cache && echo y),,EM_FROZEN_CACHE=1)

web: deps
	$(EMENV) emcmake cmake -S . -B $(BUILD_WASM) -DCMAKE_BUILD_TYPE=Release -DCPS_BUILD_WEB=ON \
	  -DCPS_BUILD_TOOL=OFF -DCPS_BUILD_GUI=OFF -DCPS_BUILD_TESTS=OFF -DCPS_BUILD_BENCH=OFF \
	  -DCPS_INSTALL=OFF -DCMAKE_CXX_FLAGS=-fwasm-exceptions -DCPS_WEB_SITE_DIR=$(abspath $(WEB_SITE))
	$(EMENV) cmake --build $(BUILD_WASM) -j $(JOBS)
	@scripts/check-web-size.sh $(WEB_SITE)

web-run: web
	node web/serve.mjs $(WEB_SITE) $(WEB_PORT)

web-test: web build
	cd web && CPS_TOOL=$(abspath $(BUILD))/bin/cps CPS_WEB_SITE=$(abspath $(WEB_SITE)) node --test tests/

web-bench: web build
	cd web && CPS_BENCH=$(abspath $(BUILD))/bin/cps_web_timing CPS_WEB_SITE=$(abspath $(WEB_SITE)) \
	  node tests/bench.mjs $(abspath ../shared/corpus)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_DEB) build-fuzz $(BUILD_WASM) $(WEB_SITE)
