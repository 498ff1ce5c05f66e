# Kolmo 5 — top-level build.  `make run` and `make test` are the two entry points.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
CMAKE_FLAGS ?=

APT_PACKAGES := build-essential cmake pkg-config git \
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev nlohmann-json3-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libtbb-dev \
  clang-14 libclang-rt-14-dev emscripten \
  xvfb xauth xdotool xclip dbus-daemon dbus-x11 chromium poppler-utils imagemagick pngcrush admesh zip unzip \
  qpdf librsvg2-bin libxml2-utils python3-ezdxf \
  shared-mime-info desktop-file-utils

.PHONY: all setup deps-apt deps-npm deps-bench build ui assets wasm native native-asan run test \
  test-cpp test-asan test-ui test-browser test-host test-fuzz bench format install clean \
  manual-screenshots

all: build

setup: deps-apt deps-npm

# Installs only what is missing, so a second run is quick and installs nothing.
deps-apt:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	command -v node >/dev/null || missing="$$missing nodejs"; \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

deps-npm: node_modules/.stamp
node_modules/.stamp: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

build: setup ui wasm native

ui: deps-npm
	node tools/build-ui.mjs
	node tools/track-library/build.mjs build/ui-dist

# The mesh engine's WebAssembly module, $(BUILD)/wasm/meshops.wasm, from its own CMake tree.
wasm: deps-npm
	cmake -S . -B $(BUILD)/wasm -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/meshops/wasm/toolchain.cmake >/dev/null
	cmake --build $(BUILD)/wasm -j$(JOBS)

native: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLMO_BUILD_SHELL=ON -DKOLMO_SANITIZE=OFF -DBUILD_TESTING=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

native-asan: ui
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKOLMO_BUILD_SHELL=ON -DKOLMO_SANITIZE=ON -DBUILD_TESTING=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_ASAN) -j$(JOBS)

run: build
	./$(BUILD)/shell/kolmo_app $(ARGS)

test: build native-asan
	$(MAKE) --no-print-directory test-cpp test-asan test-ui test-browser test-host test-fuzz

test-cpp:
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -LE host

test-asan:
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$(JOBS) -LE host

# The Node suite compares the script side with the engine's WebAssembly build,
# so the module is brought up to date first (a missing build fails the suite).
test-ui: wasm
	npx tsc --noEmit -p tsconfig.json
	npx vitest run

test-browser:
	@if [ -f vitest.browser.config.ts ]; then npx vitest run --config vitest.browser.config.ts; fi

test-host:
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -L host

# The manual's screenshots, taken from the built program on an example plan, then the manual
# again with them. The pictures live in doc-src/images/screenshots and are committed.
manual-screenshots: native
	KOLMO_APP=$(abspath $(BUILD))/shell/kolmo_app_test xvfb-run -a -s "-screen 0 1600x1000x24" node tools/manual/screenshots.mjs
	node tools/manual/build.mjs

# The fuzz targets in a clang tree of their own; each test runs its target for a bounded time.
FUZZ_CXX ?= clang++-14
FUZZ_CC ?= clang-14
test-fuzz:
	cmake -S . -B $(BUILD)/fuzz -DKOLMO_FUZZ=ON -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_C_COMPILER=$(FUZZ_CC) >/dev/null
	cmake --build $(BUILD)/fuzz -j$(JOBS)
	cd $(BUILD)/fuzz && ctest --output-on-failure -j2 -L fuzz

# Benchmark-only dependencies: the reference geometry library the mesh engine is measured against.
BENCH_APT_PACKAGES := libcgal-dev

deps-bench:
	@missing=$$(for p in $(BENCH_APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

bench: deps-bench build
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKOLMO_BUILD_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j$(JOBS)
	@if [ -x tools/run-bench.sh ]; then tools/run-bench.sh $(BUILD)-bench; fi

format:
	find shell config meshops tools bench -name '*.cpp' -o -name '*.h' -o -name '*.hpp' | xargs -r clang-format -i
	npx prettier --write 'ui/**/*.ts' 'tools/**/*.{ts,mjs}' 'bench/**/*.ts' '*.ts'

PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD)-bench dist
