# The two commands of the README: `make run` and `make test`.
ARGS ?=

.PHONY: run test build setup bench clean

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

run: build
	@scripts/run.sh $(ARGS)

test: build
	@scripts/test.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf build build-asan
