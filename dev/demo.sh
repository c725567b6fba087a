#!/usr/bin/env bash
# Shows the shell at work: it runs against the test harness's stand-in
# platform, in a private network namespace, and opens a demo panel whose
# buttons use speech, a second window, the sign-in state, the update
# progress (with a small installer signed by the test key) and the scope
# guard.
#
# With a reachable X display (DISPLAY) the shell opens there, and the demo
# ends when its window is closed. Without one it runs under Xvfb, presses
# the panel's buttons itself, saves the screen as build/demo/screenshot.png
# (or $KV_DEMO_OUT/screenshot.png), installs the test installer and ends.
# KV_DEMO_HEADLESS=1 takes the Xvfb way even with a display.
#
# The shell binary is the one the update page tests build: the same shell
# with the test publisher key in place of the release key. Nothing of the
# demo is built into the shipped binary.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${KV_SKIP_INSTALL:-0}" = 1 ] || dev/install-deps.sh
build="${KV_BUILD_DIR:-build}"
out="$(realpath -m "${KV_DEMO_OUT:-$build/demo}")"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kolva-plotweaver-testkey kolva-sign-installer

export KV_SHELL_BIN="$PWD/$build/tests/update_page/kolva-plotweaver-testkey"
export KV_SIGN_TOOL="$PWD/$build/tools/kolva-sign-installer"
export KV_TEST_SIGNING_KEY="$PWD/$build/tests/update_page/test-publisher-key.pem"
export PYTHONPATH="$PWD/tests/harness" PYTHONDONTWRITEBYTECODE=1
mkdir -p "$out"

harness=tests/harness
# The display counts only when the namespace can reach it (an X server on
# TCP, as with ssh forwarding, cannot be).
if [[ "${KV_DEMO_HEADLESS:-0}" != 1 && -n "${DISPLAY:-}" ]] &&
   "$harness/isolated" xprop -root >/dev/null 2>&1; then
    exec "$harness/isolated" "$harness/desktop" --keyring --own-display \
        /usr/bin/python3 dev/demo/run_demo.py --out "$out"
fi
exec "$harness/isolated" "$harness/desktop" --keyring \
    /usr/bin/python3 dev/demo/run_demo.py --out "$out" --tour
