# The two everyday commands: `make run` (build, then open the window or run the console
# demonstration) and `make test` (build, then run every test). Both install what is missing.
BUILD     ?= build
BUILD_SAN ?= build-sanitize
JOBS      ?= $(shell nproc)

.PHONY: deps build run test test-sanitize bench fuzz-ci fuzz-long clean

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

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-fuzz
