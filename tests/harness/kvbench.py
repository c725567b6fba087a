"""kvbench - the mode and the row format of a benchmark (see dev/bench.sh), the
address of its page and the sizes a process reports in /proc.

    import kvbench
    runs = 7 if kvbench.full() else 1
    ...
    kvbench.ratio_row("start-up to the page's load event",
                      f"{ours_ms:.0f} ms", ours_ms, f"{ref_ms:.0f} ms", ref_ms, max_ratio=1.15)

bench/support/include/kv/bench/rows.hpp is the same for C++ benchmarks.
"""
import os
import sys

import kvtest


def mode():
    """KV_BENCH_MODE: "smoke" (also when unset or empty) or "full"; any other
    value ends the process with status 2."""
    m = os.environ.get("KV_BENCH_MODE", "")
    if m in ("", "smoke"):
        return "smoke"
    if m == "full":
        return "full"
    sys.stderr.write(f'KV_BENCH_MODE must be "smoke" or "full", not "{m}"\n')
    sys.exit(2)


def full():
    return mode() == "full"


def page_address(run_id):
    """The panel's address with the run's id in its query, for a page that
    reports the id back once it has loaded."""
    return f"{kvtest.PANEL}&bench={run_id}"


def status_kib(pid, field):
    """A size field of /proc/PID/status ("VmRSS", "VmHWM", ...), in KiB."""
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise LookupError(f"/proc/{pid}/status has no {field}")


def ratio_text(ratio):
    return f"{ratio:.2f}x"


def _field(text):
    return str(text).replace("\t", " ").replace("\n", " ").replace("\r", " ")


def row(measure, ours, reference, ratio, goal, met):
    """One row of the table, on standard output."""
    fields = [measure, ours, reference, ratio, goal, "met" if met else "not met"]
    sys.stdout.write("BENCH\t" + "\t".join(_field(f) for f in fields) + "\n")
    sys.stdout.flush()


def ratio_row(measure, ours, ours_value, reference, reference_value, max_ratio):
    """A row whose goal is an upper bound on ours / reference, both measured
    in the same run."""
    measured = reference_value > 0
    ratio = ours_value / reference_value if measured else 0
    row(measure, ours, reference, ratio_text(ratio) if measured else "n/a",
        f"<= {max_ratio:g}x", measured and ratio <= max_ratio)
