# Set-up and entry points for a fresh Debian machine (run as root).
BUILD ?= build
DEBS := cmake g++ ninja-build make libgtest-dev libgmock-dev zlib1g-dev libcli11-dev srecord binutils gzip
# The desktop controls (gui/) need Qt; Liberation Sans stands in for Arial, with the same metrics.
# Without them the rest still builds and tests.
GUI_DEBS := qt6-base-dev fonts-liberation

.PHONY: deps build test demo bench clean

deps:
	@missing=""; for p in $(DEBS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@missing=""; for p in $(GUI_DEBS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  { apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; } || \
	    echo "could not install$$missing: the desktop controls are left out"; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j2

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 300

demo: build
	$(BUILD)/vantor demo

# Benchmarks against the line rate and against independent tools; prints ratios, never fails on
# speed. VANTOR_BENCH_KIB=64 shrinks the flashed image for a quick look.
bench: build
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
