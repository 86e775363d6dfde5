# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
SAMPLE ?= $(BUILD_DIR)/Beispiel.kdb

.PHONY: run test deps build build-asan test-asan bench format clean

deps:
	bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake --preset dev $(CMAKE_ARGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@test -f $(SAMPLE) || $(BUILD_DIR)/bin/trelvane-cli sample $(SAMPLE)
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "Kein Bildschirm (DISPLAY) gefunden: Trelvane startet in einem virtuellen Bildschirm (xvfb-run)."; \
		xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD_DIR)/bin/trelvane $(SAMPLE); \
	else \
		$(BUILD_DIR)/bin/trelvane $(SAMPLE); \
	fi

# The libraries and their tests with the address and undefined behaviour sanitizers.
build-asan: deps
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake --preset release
	cmake --build build-release -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) build-release
