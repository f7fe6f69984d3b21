# Everything starts from here: `make run` and `make test` on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 15
GAME ?= build/sample-game

# One clang build serves the tests and the fuzzers: AddressSanitizer and UBSan everywhere, the
# code under test instrumented for libFuzzer's coverage. The sanitizer builds keep line tables
# only (-g1): their reports still name files and lines, and clang with line tables compiles in
# half the time of GCC with full debug information.
SANITIZER_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                   -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
# A folder configured earlier with GCC starts afresh: when the compiler changes, CMake drops the
# options given with it.
CLANG_FOLDER   = { grep -qs '^CMAKE_CXX_COMPILER:.*clang' $(1)/CMakeCache.txt || rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; }
# Every build `make test` makes fails on a compiler warning (CI's builds); a build folder keeps
# the setting once made so. Elsewhere it is left as the folder has it, off in a fresh one, so a
# compiler other than the ones tested never stops `make run`. WARNINGS_AS_ERRORS=ON turns it on.
test: WARNINGS_AS_ERRORS = ON
WERROR = $(if $(filter ON,$(WARNINGS_AS_ERRORS)),-DZOKA_WARNINGS_AS_ERRORS=ON)
CMAKE_ASAN    = $(call CLANG_FOLDER,build/asan) && cmake -S . -B build/asan $(SANITIZER_FLAGS) -DZOKA_SANITIZE=ON -DZOKA_FUZZ=ON $(WERROR)
CMAKE_TSAN    = $(call CLANG_FOLDER,build/tsan) && cmake -S . -B build/tsan $(SANITIZER_FLAGS) -DZOKA_THREAD_SANITIZE=ON $(WERROR)
CMAKE_RELEASE = cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOKA_TESTS=OFF $(WERROR)
CMAKE_RELEASE_TESTS = cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOKA_TESTS=ON $(WERROR)
CMAKE_BENCH   := cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOKA_TESTS=OFF -DZOKA_BENCH=ON

.PHONY: deps release release-tests run test-play test unit-tests thread-tests bench fuzz clean

deps:
	@bash scripts/install-deps.sh

release: deps
	@$(CMAKE_RELEASE) >/dev/null
	@cmake --build build/release -j $(JOBS)

# Builds the sample game and plays it: in a window when there is a display, headless otherwise.
# The player starts in the game's folder, as a player would, so Game.ini lands there.
run: release
	@build/release/make-sample-game $(GAME)
	cd $(GAME) && $(abspath build/release/zoka-player)

# The same game in test play: the debug window beside it (F3), the picture list (F7), the
# variable board (F9), the overlay while F8 is held and the data reload (F11).
test-play: release
	@build/release/make-sample-game $(GAME)
	cd $(GAME) && $(abspath build/release/zoka-player) Test_Of_Main Use_Debug_Window

unit-tests: deps
	@$(CMAKE_ASAN) >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The code that shares data between threads (the download worker, the database's table
# readers, the movie worker) under ThreadSanitizer, so the sharing is checked rather than assumed.
THREAD_TEST_FILTER := LargeDatabaseDat.*:DatabaseLoad.*:DatabaseFiles.*
MOVIE_THREAD_TEST_FILTER := MovieWorker.*:*/Movie.*:*/MovieCopy.*:LargeMovie.*:*/SeekingMovie.*
# The three programs run side by side (the download tests mostly wait on their server). Each one's
# output goes to a file, shown only when it fails: it holds the message boxes some tests show on
# purpose, which among the results would read as failures.
LOGGED = ./$(1) $(2) >$(1).log 2>&1 || { cat $(1).log; echo "$(1) failed: its output above is in $$PWD/$(1).log" >&2; exit 1; }
thread-tests: deps
	@$(CMAKE_TSAN) >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target net_tests gamedata_tests kit_tests
	@cd build/tsan/tests && export ZOKA_KIT_BACKEND=headless TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" && \
	  { ($(call LOGGED,net_tests,--gtest_brief=1)) & net=$$!; \
	    ($(call LOGGED,kit_tests,--gtest_brief=1 --gtest_filter='$(MOVIE_THREAD_TEST_FILTER)')) & kit=$$!; \
	    ($(call LOGGED,gamedata_tests,--gtest_brief=1 --gtest_filter='$(THREAD_TEST_FILTER)')); gamedata=$$?; \
	    wait $$net && wait $$kit && [ $$gamedata -eq 0 ]; }
	@echo "== thread tests passed (their output, with the message boxes some tests show on purpose, is in build/tsan/tests/*_tests.log)"

# Every test program also runs against the release build that `make run` plays (GCC, optimised,
# as users build it), the per-SIMD-level entries included: what a frame shows must not depend on
# the compiler, and a fault the sanitizer build's allocator happens to hide (a block handed out
# elsewhere) shows there. The tests are added to the player's own folder, so its code is compiled
# once for both; `make run` configures it without them again. RELEASE_TESTS="app kit" runs the
# programs of those folders only (with their shards and per-level entries). The check of the
# floors reads the sources, not a build, and runs with the sanitizer build's tests only.
RELEASE_TESTS ?=
empty :=
space := $(empty) $(empty)
RELEASE_TEST_TARGETS = $(if $(strip $(RELEASE_TESTS)),--target $(RELEASE_TESTS:%=%_tests))
RELEASE_TEST_ENTRIES = $(if $(strip $(RELEASE_TESTS)),-R '^($(subst $(space),|,$(strip $(RELEASE_TESTS))))(-[0-9]+|-simd-.*)?$$')
release-tests: release
	@$(CMAKE_RELEASE_TESTS) >/dev/null
	@cmake --build build/release -j $(JOBS) $(RELEASE_TEST_TARGETS)
	@ctest --test-dir build/release --output-on-failure -j $(JOBS) -E '^floors' $(RELEASE_TEST_ENTRIES)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, the same threaded tests
# under ThreadSanitizer, the release build with the tests above, then a short run of every fuzzer.
test: unit-tests thread-tests release-tests fuzz
	@echo "== make test: every stage passed (ASan and UBSan tests, TSan tests, release tests, fuzzers)"

bench: deps
	@$(CMAKE_BENCH) >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

fuzz: deps
	@$(CMAKE_ASAN) >/dev/null
	@cmake --build build/asan -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh build/asan/tests/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
