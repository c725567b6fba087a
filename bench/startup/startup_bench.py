"""Start-up benchmark: the shell against the smallest WebKitGTK program.

Both programs load the same page, served over https by this script on the
stand-in platform's address, and are timed from just before their exec to the
page's load event, which the page reports with a request that this script
timestamps on arrival (the same clock and the same path for both). The runs
alternate which program goes first, after one unmeasured warm-up run of each.
Shared sign-in is off (KOLVA_SHARED_SIGNIN=0), so the shell's hand-off is
not part of the time. The minimal program also prints the time of its own
load-finished signal, shown beside its measured time.

Run inside tests/harness/isolated and desktop (see bench/startup/CMakeLists.txt):
    startup_bench.py --minimal PATH [--shell PATH] [--runs N]
The shell defaults to $KV_SHELL_BIN. --runs defaults to 15 measured runs of
each in a full run (KV_BENCH_MODE=full) and 1 in a smoke run. The figures
are printed, with the row for dev/bench.sh; they never fail the run.
"""
import argparse
import http.server
import os
import signal
import ssl
import statistics
import subprocess
import sys
import threading
import time

import kvbench

TARGET_RATIO = 1.05

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Plotweaver</title>
<style>body { font: 16px sans-serif; margin: 2em; } .cell { display: inline-block; width: 6em; }</style>
</head><body>
<h1>Plotweaver</h1>
<p id="grid"></p>
<script>
const grid = document.getElementById("grid");
for (let i = 0; i < 200; i++) {
  const s = document.createElement("span");
  s.className = "cell";
  s.textContent = "cell " + i;
  grid.appendChild(s);
}
window.addEventListener("load", () => {
  const run = new URLSearchParams(location.search).get("bench");
  fetch("/__beacon/" + run, {method: "POST", keepalive: true, body: "loaded"});
});
</script></body></html>"""


class Beacons:
    def __init__(self):
        self.cond = threading.Condition()
        self.arrived = {}

    def record(self, run):
        now = time.monotonic()
        with self.cond:
            self.arrived.setdefault(run, now)
            self.cond.notify_all()

    def wait(self, run, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while run not in self.arrived:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.arrived[run]


def serve(beacons):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", ctype="text/html; charset=utf-8"):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Cache-Control", "no-store")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path.startswith("/app/plotweaver"):
                self.answer(200, PAGE)
            else:
                self.answer(404, b"not found", "text/plain")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            if self.path.startswith("/__beacon/"):
                beacons.record(self.path[len("/__beacon/"):])
                self.answer(204)
            else:
                self.answer(404, b"not found", "text/plain")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    server.daemon_threads = True
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.environ["KV_TEST_CERT"], os.environ["KV_TEST_KEY"])
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def program_env():
    """The environment both programs run in: shared sign-in off, so that the
    shell's hand-off takes no part, and the rendering mode the shell picks for
    itself when unset given to the minimal program too."""
    env = dict(os.environ)
    env["KOLVA_SHARED_SIGNIN"] = "0"
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
    return env


def stop_group(proc):
    for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # helpers left in the group
    except ProcessLookupError:
        pass


def run_once(name, binary, run_id, beacons, env, timeout):
    """Seconds from exec to the page's load event; for the minimal program
    also the seconds to its own load-finished signal."""
    url = kvbench.page_address(run_id)
    signal_at = []

    t0 = time.monotonic()
    proc = subprocess.Popen([binary, url], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)

    def read():
        for raw in iter(proc.stdout.readline, b""):
            parts = raw.split()
            if len(parts) == 2 and parts[0] == b"load-finished" and not signal_at:
                signal_at.append(int(parts[1]) / 1e9)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        arrived = beacons.wait(run_id, timeout)
        if arrived is None:
            raise SystemExit(f"{name}: the page did not report its load within {timeout}s "
                             f"(exit status {proc.poll()})")
        if signal_at == [] and name == "minimal":
            reader.join(2)
    finally:
        stop_group(proc)
        reader.join(2)
    return arrived - t0, (signal_at[0] - t0) if signal_at else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", default=os.environ.get("KV_SHELL_BIN"))
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--runs", type=int, default=15 if kvbench.full() else 1)
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    if not args.shell:
        ap.error("--shell or KV_SHELL_BIN is required")
    for var in ("KV_TEST_CERT", "KV_TEST_KEY", "DISPLAY"):
        if not os.environ.get(var):
            ap.error(f"{var} is not set: run inside tests/harness/isolated and desktop")

    env = program_env()
    beacons = Beacons()
    server = serve(beacons)
    programs = {"shell": args.shell, "minimal": args.minimal}
    times = {"shell": [], "minimal": []}
    signals = []
    try:
        for i in range(args.runs + 1):
            order = ["shell", "minimal"] if i % 2 == 0 else ["minimal", "shell"]
            for name in order:
                took, to_signal = run_once(name, programs[name], f"{name}-{i}", beacons, env, args.timeout)
                time.sleep(0.3)  # let the previous program's helpers go
                if i == 0:
                    print(f"warm-up {name:8s} {took * 1000:8.1f} ms")
                    continue
                times[name].append(took)
                extra = ""
                if to_signal is not None:
                    signals.append(to_signal)
                    extra = f"   (load-finished signal at {to_signal * 1000:.1f} ms)"
                print(f"run {i:2d}  {name:8s} {took * 1000:8.1f} ms{extra}")
                sys.stdout.flush()
    finally:
        server.shutdown()

    shell_median = statistics.median(times["shell"])
    minimal_median = statistics.median(times["minimal"])
    ratio = shell_median / minimal_median
    print(f"median shell    {shell_median * 1000:8.1f} ms  over {len(times['shell'])} runs")
    print(f"median minimal  {minimal_median * 1000:8.1f} ms  over {len(times['minimal'])} runs")
    if signals:
        print(f"median minimal load-finished signal {statistics.median(signals) * 1000:8.1f} ms")
    verdict = "met" if ratio <= TARGET_RATIO else "NOT met"
    print(f"ratio shell/minimal {ratio:.3f}  (target <= {TARGET_RATIO}: {verdict})")
    kvbench.ratio_row(f"start-up to the page's load event (median of {len(times['shell'])})",
                      f"{shell_median * 1000:.0f} ms", shell_median,
                      f"{minimal_median * 1000:.0f} ms (minimal WebKitGTK program)", minimal_median,
                      TARGET_RATIO)
    return 0


if __name__ == "__main__":
    sys.exit(main())
