"""Round trip of one command through the invoke channel against a bare
custom-scheme fetch that answers the same bytes, from the same page of the
platform's origin in window "main", in the same run: one call at a time, and
a hundred calls in flight at once (the time from sending them to the last
answer)."""
import statistics

import kvbench
import kvtest

# The page clock counts whole milliseconds, so calls are timed in batches and
# the per-call time of a batch is its mean. A batch of 250 calls of about
# 250 us reads in steps of 4 us, fine enough for a ratio near its goal. A smoke
# run times one small batch of each.
BATCH = 250 if kvbench.full() else 50
CALLS = 40 * BATCH if kvbench.full() else BATCH
WARM_UP = 100 if kvbench.full() else 5
# Calls in flight at once. The page clock counts whole milliseconds, so the
# rounds are timed in groups too: a group's time per round is its mean.
IN_FLIGHT = 100
GROUP = 5
GROUPS = 20 if kvbench.full() else 1
# The goal for a call through invoke against a bare custom-scheme fetch.
TARGET_RATIO = 1.11
PAGE_PATH = kvtest.PANEL_PATH

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head><body><script>
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)) await sleep(25);
  const invoke = () => window.__KOLVA_IPC__.invoke("plugin:app|version", {});
  const bare = () => fetch("kvbench://localhost/version", {method: "POST", body: "{}", cache: "no-store"})
      .then((r) => r.text()).then((t) => JSON.parse(t));
  const out = {invoke: [], bare: [], invoke_load: [], bare_load: [], answers: []};
  out.answers.push(await invoke(), await bare());
  for (let i = 0; i < %WARM_UP%; i++) { await invoke(); await bare(); }  // warm-up
  // Batches alternate so that both see the same state of the machine.
  for (let b = 0; b < %CALLS% / %BATCH%; b++) {
    for (const [name, fn] of [["invoke", invoke], ["bare", bare]]) {
      const start = performance.now();
      for (let i = 0; i < %BATCH%; i++) await fn();
      out[name].push((performance.now() - start) / %BATCH%);
    }
  }
  // Rounds of calls all sent at once, the groups alternating too; a round's
  // time runs to its last answer.
  for (let g = 0; g < %GROUPS%; g++) {
    for (const [name, fn] of [["invoke_load", invoke], ["bare_load", bare]]) {
      const start = performance.now();
      for (let r = 0; r < %GROUP%; r++) {
        const answers = await Promise.all(Array.from({length: %IN_FLIGHT%}, () => fn()));
        if (answers.some((a) => a !== "1.0.0")) out.answers.push(name + " answered otherwise");
      }
      out[name].push((performance.now() - start) / %GROUP%);
    }
  }
  await fetch("/__result/bench", {method: "POST", body: JSON.stringify(out)});
})();
</script></body></html>""".replace("%CALLS%", str(CALLS)).replace("%BATCH%", str(BATCH)) \
    .replace("%WARM_UP%", str(WARM_UP)).replace("%GROUPS%", str(GROUPS)).replace("%GROUP%", str(GROUP)).replace("%IN_FLIGHT%", str(IN_FLIGHT))


class RoundTrip(kvtest.TestCase):
    def test_invoke_against_a_bare_scheme(self):
        srv = self.platform()
        srv.page(PAGE_PATH, PAGE)
        self.shell()
        got = srv.wait_result_json("bench", timeout=240)
        self.assertEqual(got["answers"], ["1.0.0", "1.0.0"])
        self.assertEqual(len(got["invoke"]) * BATCH, CALLS)
        self.assertEqual(len(got["bare"]) * BATCH, CALLS)
        invoke_us = statistics.median(got["invoke"]) * 1000
        bare_us = statistics.median(got["bare"]) * 1000
        ratio = invoke_us / bare_us if bare_us > 0 else float("inf")
        print(f"\n{CALLS} sequential calls each from window main on the platform origin,"
              f" medians over {CALLS // BATCH} batches of {BATCH}")
        print(f"invoke plugin:app|version  median {invoke_us:8.1f} us per call")
        print(f"bare scheme fetch          median {bare_us:8.1f} us per call")
        print(f"ratio invoke / bare        {ratio:.2f}x (target <= {TARGET_RATIO:.2f}x)")
        kvbench.ratio_row(f"invoke round trip of plugin:app|version (median of {CALLS // BATCH} batches)",
                          f"{invoke_us:.1f} us", invoke_us,
                          f"{bare_us:.1f} us (bare custom-scheme fetch)", bare_us, TARGET_RATIO)
        self.assertEqual(len(got["invoke_load"]), GROUPS)
        self.assertEqual(len(got["bare_load"]), GROUPS)
        load_ms = statistics.median(got["invoke_load"])
        bare_load_ms = statistics.median(got["bare_load"])
        kvbench.ratio_row(f"{IN_FLIGHT} invoke calls in flight, to the last answer (median of {GROUPS} groups of {GROUP} rounds)",
                          f"{load_ms:.1f} ms", load_ms,
                          f"{bare_load_ms:.1f} ms ({IN_FLIGHT} bare custom-scheme fetches)", bare_load_ms, 1.2)

if __name__ == "__main__":
    kvtest.main()
