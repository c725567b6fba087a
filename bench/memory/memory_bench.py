"""Resident memory after the first page: the shell against the smallest
WebKitGTK program, on the same page served the same way as in the start-up
benchmark. Each program is started, its page reports its load, and one
second later (the same for both) the resident memory of its own process (the
UI process) and of its web process are read from /proc. Runs alternate which
program goes first; the rows give the medians.

Run inside tests/harness/isolated and desktop:
    memory_bench.py --minimal PATH [--shell PATH]
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

import kvbench
from startup_bench import Beacons, program_env, serve, stop_group

SETTLE_S = 1.0
WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 bytes of the name


def session_processes(sid):
    """(pid, name) of every process in session `sid`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == sid:  # session id, after state, ppid and pgrp
            out.append((int(entry), name))
    return out


def measure(name, binary, run_id, beacons, env, timeout):
    proc = subprocess.Popen([binary, kvbench.page_address(run_id)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if beacons.wait(run_id, timeout) is None:
            raise SystemExit(f"{name}: the page did not report its load within {timeout}s "
                             f"(exit status {proc.poll()})")
        time.sleep(SETTLE_S)
        web = [pid for pid, n in session_processes(proc.pid) if n == WEB_PROCESS]
        if len(web) != 1:
            raise SystemExit(f"{name}: expected one web process, found {len(web)}")
        return kvbench.status_kib(proc.pid, "VmRSS"), kvbench.status_kib(web[0], "VmRSS")
    finally:
        stop_group(proc)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", default=os.environ.get("KV_SHELL_BIN"))
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    if not args.shell:
        ap.error("--shell or KV_SHELL_BIN is required")
    runs = 5 if kvbench.full() else 1

    env = program_env()
    beacons = Beacons()
    server = serve(beacons)
    programs = {"shell": args.shell, "minimal": args.minimal}
    got = {"shell": [], "minimal": []}
    try:
        for i in range(runs):
            order = ["shell", "minimal"] if i % 2 == 0 else ["minimal", "shell"]
            for name in order:
                ui, web = measure(name, programs[name], f"mem-{name}-{i}", beacons, env, args.timeout)
                got[name].append((ui, web))
                print(f"run {i}  {name:8s} UI {ui / 1024:7.1f} MiB   web {web / 1024:7.1f} MiB")
                sys.stdout.flush()
                time.sleep(0.3)  # let the previous program's helpers go
    finally:
        server.shutdown()

    for k, what in ((0, "UI process"), (1, "web process")):
        ours = statistics.median(v[k] for v in got["shell"]) / 1024
        ref = statistics.median(v[k] for v in got["minimal"]) / 1024
        kvbench.ratio_row(f"resident memory after the first page, {what} (median of {runs})",
                          f"{ours:.1f} MiB", ours, f"{ref:.1f} MiB, smallest WebKitGTK program", ref, 1.1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
