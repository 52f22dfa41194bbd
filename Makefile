# The two commands of the README: `make run` and `make test`; also
# `make bench` and `make fuzz` (FUZZ_SECONDS per target, default 60).
ARGS ?=

.PHONY: run test build setup bench fuzz clean

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

# Only the two programs it starts (and their data files), not the tests.
run: setup
	@scripts/build.sh trevant trevant-demobbs
	@scripts/run.sh $(ARGS)

test: build
	@scripts/test.sh

bench: build
	@scripts/bench.sh

fuzz: setup
	@scripts/fuzz.sh

clean:
	rm -rf build build-asan build-fuzz
