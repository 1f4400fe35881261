# The two commands of the README, and a few for developers. Each first installs what is missing.
JOBS ?= $(shell nproc)
GEN := -G Ninja

.PHONY: run game test test-build bench fuzz deps clean

deps:
	@bash tools/install-deps.sh

# Builds the game (optimised) and starts it; it reads its files from beside the program, whatever the
# working directory.
run: game
	@build/release/front_end/quarvane

game: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVANE_SANITIZE=OFF -DQUARVANE_TESTS=OFF > /dev/null
	@cmake --build build/release -j $(JOBS)

# Builds the game and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# ASan's allocation-pairing check stays on: every unit takes one allocation family for Asio's coroutine
# frames (core/base/CMakeLists.txt), so a mismatch it reports is a fault of ours.
test: test-build
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
		UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600

# The build of `make test` alone. No benchmarks: no test runs them, and CI builds them optimised.
test-build: deps
	@cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUARVANE_SANITIZE=ON -DQUARVANE_BENCH=OFF > /dev/null
	@cmake --build build/test -j $(JOBS)

# Runs every benchmark from an optimised build.
bench: game
	@cmake -S . -B build/release -DQUARVANE_TESTS=OFF -DQUARVANE_BENCH=ON > /dev/null
	@cmake --build build/release -j $(JOBS) --target benchmarks
	@for b in build/release/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

# Fuzzes every target of fuzz/ (the readers of saves and the load of their simulation state, settings,
# UI and building definitions, JSON, sounds, capsules, UTF-8, game messages and hellos, account tokens
# and login files, matchmaking frames, typed addresses) with libFuzzer (clang 16), each starting from
# its seeds in fuzz/seeds/<name>;
# what it finds is kept in build/fuzz/corpus/<name>, an input that fails in build/fuzz/artifacts/.
# FUZZ_SECONDS bounds each run; a target that did not build fails the command. FUZZ_OPT is the targets'
# optimisation: -O1 finds more per second, -O0 builds in two thirds of the time for a short check.
FUZZ_SECONDS ?= 60
FUZZ_OPT ?= -O1
fuzz: deps
	@cmake -S . -B build/fuzz $(GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(FUZZ_OPT) -gline-tables-only -DNDEBUG" \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(FUZZ_OPT) -gline-tables-only -DNDEBUG" -DQUARVANE_FUZZ=ON -DQUARVANE_WERROR=OFF -DQUARVANE_TESTS=OFF -DQUARVANE_BENCH=OFF > /dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@for src in fuzz/fuzz_*.cpp; do \
		name=$$(basename "$$src" .cpp); f=build/fuzz/fuzz/$$name; \
		[ -x "$$f" ] || { echo "$$f was not built"; exit 1; }; \
		mkdir -p build/fuzz/corpus/$$name build/fuzz/artifacts; echo "== $$f"; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -artifact_prefix=build/fuzz/artifacts/$$name- \
			build/fuzz/corpus/$$name fuzz/seeds/$$name || exit 1; \
	done

clean:
	rm -rf build
