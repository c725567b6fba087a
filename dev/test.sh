#!/usr/bin/env bash
# The whole test run, on a fresh Debian machine as on a developer's:
# installs the dependencies, builds the shell twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer), runs the whole suite
# against each build, runs each benchmark once on a tiny input, and runs
# the threaded libraries' tests under ThreadSanitizer. The
# integration tests make their own network namespaces, so they need root
# (or an unprivileged user namespace).
#
#     dev/test.sh [PHASE...]     (default: every phase, in this order)
#
# Phases: install plain bench-smoke sanitize tsan. KV_SKIP_INSTALL=1 leaves out
# the install phase. A phase is a function phase_<name> below; add one there
# and to `phases`.
#
# No test is ever run twice: a test that passes only on a second try is a
# fault. A test that cannot run here reports itself skipped (CTest's
# summary lists it); on CI, which runs as root with everything installed,
# nothing is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

phase_install() {
    dev/install-deps.sh
}

# build DIR CMAKE-ARGS...: configures and builds one build directory.
build() {
    local dir="$1"; shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j"$jobs"
}

phase_plain() {
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd build && ctest --output-on-failure -j4 --timeout 600 -LE bench)
}

# Benchmarks are not tests (see dev/bench.sh): here each runs once, in its
# smoke mode, only to show that it still works. Figures are not looked at.
phase_bench_smoke() {
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd build && KV_BENCH_MODE=smoke ctest --output-on-failure --timeout 600 -L bench)
}

phase_sanitize() {
    build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
    # Leak checking is on; the tests that load GTK or WebKit turn it off
    # for themselves (kv_toolkit_tests in cmake/Testing.cmake).
    # abort_on_error: a report ends the process with SIGABRT, which no test
    # can mistake for an exit status it expects.
    # The instrumented build is several times slower; fewer tests at once
    # keep the time limits of the network and window tests meaningful.
    (cd build-sanitize &&
        ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --output-on-failure -j2 --timeout 900 -LE bench)
}

# The race detector on the threaded code that does not link the web engine:
# the framework's runtime, main-thread queue and call records, the sign-in
# library and the update library, with their tests (KV_TSAN in
# cmake/BuildFlags.cmake). The suppressions name the uninstrumented
# libraries that hand memory between their own threads.
phase_tsan() {
    build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON
    (cd build-tsan &&
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../dev/tsan.supp" \
        ctest --output-on-failure -j4 --timeout 900 -LE bench)
}

phases=(install plain bench-smoke sanitize tsan)
[[ $# -eq 0 ]] || phases=("$@")

timings=()
for phase in "${phases[@]}"; do
    [[ "$phase" != install || "${KV_SKIP_INSTALL:-0}" != 1 ]] || continue
    fn="phase_${phase//-/_}"
    declare -F "$fn" >/dev/null || { echo "dev/test.sh: no phase \"$phase\"" >&2; exit 2; }
    label="$phase"
    [[ "$phase" != bench-smoke ]] || label="benchmarks, smoke run"
    echo
    echo "==== $label ===="
    start=$SECONDS
    "$fn"
    timings+=("$label: $((SECONDS - start)) s")
done
echo
echo "==== all phases passed ===="
printf '  %s\n' "${timings[@]}"
