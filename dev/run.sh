#!/usr/bin/env bash
# Installs the dependencies, builds the shell and starts it; arguments are
# passed on (the first one may be a start address on the panel's host).
set -euo pipefail
cd "$(dirname "$0")/.."
dev/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kolva-plotweaver
exec build/src_main/kolva-plotweaver "$@"
