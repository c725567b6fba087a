#!/usr/bin/env bash
# Installs the dependencies, builds the shell twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole suite
# against each build. The integration tests make their own network
# namespaces, so they need root (or an unprivileged user namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${KV_SKIP_INSTALL:-0}" = 1 ] || dev/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j4 --timeout 600)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
# Leaks of the toolkit's process-lifetime singletons are not ours to report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The instrumented build is several times slower; fewer tests at once keep
# the time limits of the network and window tests meaningful.
(cd build-sanitize && ctest --output-on-failure -j2 --timeout 900)
