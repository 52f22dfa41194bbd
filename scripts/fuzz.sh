#!/bin/bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each for
# FUZZ_SECONDS (default 60), two at a time. Prints per target the
# executions, executions per second, the coverage reached and any finding
# with the path of its reproducer. FUZZ_TARGETS="screen telnet" runs only
# those; FUZZ_JOBS sets how many run at once.
#
# Inputs that reach new code are kept in build-fuzz/corpus/<target>/ for the
# next run; the checked-in seeds (fuzz/<target>/corpus/) are not changed.
# A finding is written to fuzz/<target>/crashes/, which `make test` replays:
# fix the fault, then move the file to fuzz/<target>/regressions/ and commit.
set -e
cd "$(dirname "$0")/.."
. scripts/ccache.sh
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}

if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTREVANT_FUZZ=ON $LAUNCHER >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

list=build-fuzz/fuzz-targets.txt
logs=build-fuzz/logs
mkdir -p "$logs"

# One target: name, program, source folder, dictionary ("-" for none),
# flags of its own.
run_one() {
    name=$1 program=$2 dir=$3 dict=$4 flags=$5
    work=build-fuzz/corpus/$name
    mkdir -p "$work" "$dir/crashes"
    # shellcheck disable=SC2086 # the flags are words
    set -- -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/crashes/" $flags
    [ "$dict" != "-" ] && set -- "$@" -dict="$dict"
    for seeds in "$dir/corpus" "$dir/regressions"; do
        [ -d "$seeds" ] && set -- "$@" "$seeds"
    done
    # The processor time too: executions per processor second say what a
    # target costs whatever else the machine runs.
    QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" \
        /usr/bin/time -o "$logs/$name.cpu" -f "%U %S" \
        "$program" "$work" "$@" >"$logs/$name.log" 2>&1 || true
    rmdir "$dir/crashes" 2>/dev/null || true
}

# Prints the summary line of a finished target from its log.
report() {
    name=$1 log=$logs/$1.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corp=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
    cpurate=$(awk -v r="${runs:-0}" '{ t = $1 + $2; if (t > 0) printf "%d", r / t }' \
        "$logs/$name.cpu" 2>/dev/null)
    printf '%-12s %9s runs %6s exec/s (%6s per processor second)  cov %5s  features %6s  corpus %s\n' \
        "$name" "${runs:-?}" "${rate:-?}" "${cpurate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
    if [ -n "$cpurate" ] && [ "$cpurate" -lt 100 ]; then
        echo "    too slow: under 100 executions per processor second finds little; narrow this target"
    elif [ -n "$rate" ] && [ "$rate" -lt 100 ]; then
        echo "    under 100 exec/s here, but the machine is busy (see the load above)"
    fi
    finding=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [ -n "$finding" ]; then
        why=$(grep -m1 -E '^==[0-9]+==ERROR|check failed|runtime error|ERROR: libFuzzer' "$log" \
            | sed 's/^==[0-9]*==//')
        echo "    FINDING: $why"
        echo "    reproducer: $finding"
        echo "    replay: ${program:-build-fuzz/fuzz-bin/fuzz_$name} $finding    (log: $log)"
        return 1
    fi
    [ -n "$runs" ] || { echo "    did not run; see $log"; return 1; }
}

selected() {
    [ -z "$FUZZ_TARGETS" ] && return 0
    for t in $FUZZ_TARGETS; do [ "$t" = "$1" ] && return 0; done
    return 1
}

echo "== fuzzing each target for ${seconds}s, $jobs at a time =="
names=""
running=0
while read -r name program dir dict flags; do
    selected "$name" || continue
    names="$names $name"
    run_one "$name" "$program" "$dir" "$dict" "$flags" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done <"$list"
wait

# Executions per second depend on what else the machine runs.
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
status=0
for name in $names; do
    program=$(awk -v n="$name" '$1 == n { print $2 }' "$list")
    report "$name" || status=1
done
exit $status
