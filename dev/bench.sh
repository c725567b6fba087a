#!/usr/bin/env bash
# Builds the release configuration (RelWithDebInfo, in build-bench), runs
# every benchmark once in full, and prints one table:
#     measure | ours | reference | ratio | goal | met
# Extra arguments go to ctest (for example -R bench_startup).
#
# How a benchmark takes part
#   - It is a CTest test with the label "bench", and only benchmarks carry
#     that label: kv_benchmark(NAME ... COMMAND ...) from cmake/Bench.cmake
#     for a plain process, kv_integration_test(... BENCH) for one that needs
#     the harness (a real window, a private namespace).
#   - KV_BENCH_MODE tells it which run it is in. "smoke" (also when unset):
#     the test run (dev/test.sh, plain ctest) runs it once on a tiny input only
#     to show that it works; the figures mean nothing then. "full": this
#     script, for figures worth reading. Any other value is an error.
#   - It contributes rows by printing them on its standard output, one line
#     each, fields separated by one TAB, no TAB inside a field:
#         BENCH<TAB>measure<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>met
#     ours and reference are text with units ("447 ms"), ratio is ours /
#     reference measured in the same run ("1.01x"), goal the bound it should
#     meet ("<= 1.05x"), met is "met" or "not met". Helpers that print these
#     rows: kv/bench/rows.hpp (target kv_bench_rows) for C++ and
#     tests/harness/kvbench.py for python.
#   - This script collects the rows from ctest's verbose output, where each
#     line of a test's output is prefixed by the test's number ("12: BENCH...").
#   - A benchmark's exit status says only whether it ran: a goal that is not
#     met is a row, never a failure. A benchmark that fails or prints no row
#     appears in the table as such, and this script then ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${KV_SKIP_INSTALL:-0}" = 1 ] || dev/install-deps.sh

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-bench -j"$(nproc)"

log=build-bench/bench.log
echo "benchmarks, full run (output in $log)"
set +e
# One at a time: benchmarks run side by side would measure each other.
(cd build-bench && KV_BENCH_MODE=full ctest -L bench -V "$@") > "$log" 2>&1
status=$?
set -e

python3 - "$log" "$status" <<'EOF'
import re
import sys

log, status = sys.argv[1], int(sys.argv[2])
names, results, rows = {}, {}, {}
for line in open(log, encoding="utf-8", errors="replace"):
    line = line.rstrip("\r\n")
    m = re.match(r"^\s*Start\s+(\d+): (\S+)$", line)
    if m:
        names[m.group(1)] = m.group(2)
        continue
    m = re.match(r"^\s*\d+/\d+ Test\s+#(\d+): \S+ \.+\**\s*(.*?)\s+[\d.]+ sec$", line)
    if m:
        results[m.group(1)] = m.group(2)
        continue
    m = re.match(r"^(\d+): BENCH\t(.*)$", line)
    if m:
        fields = m.group(2).split("\t")
        if len(fields) != 6:
            fields = [f"malformed row: {m.group(2)!r}", "", "", "", "", "not met"]
        rows.setdefault(m.group(1), []).append(fields)

table = [["measure", "ours", "reference", "ratio", "goal", "met"]]
broken = False
for number, name in names.items():
    result = results.get(number, "did not finish")
    table.extend(rows.get(number, []))
    if result != "Passed" or number not in rows:
        broken = True
        why = result if result != "Passed" else "printed no row"
        table.append([f"{name}: {why}", "", "", "", "", "not met"])
if not names:
    broken = True
    table.append(["no benchmark ran", "", "", "", "", "not met"])

widths = [max(len(r[i]) for r in table) for i in range(6)]
def show(r):
    print(" | ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
show(table[0])
print("-+-".join("-" * w for w in widths))
for r in table[1:]:
    show(r)
sys.exit(1 if broken or status != 0 else 0)
EOF
