"""An idle shell's memory over time: the panel page makes one invoke call
after another with a pause between them (1,000 calls over ten minutes in a
full run) while the sign-out watch looks every 1.5 s. The resident memory of
the UI process and of the web process is read when a tenth of the calls are
answered (caches and compiled code warm) and again after the last answer."""
import os

import kvbench
import kvtest
from memory_bench import WEB_PROCESS, session_processes

FULL_CALLS, FULL_SECONDS = 1000, 600
SMOKE_CALLS, SMOKE_SECONDS = 50, 3

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>idle</title></head><body><script>
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)) await sleep(25);
  const report = (name, body) =>
      fetch("/__result/" + name, {method: "POST", body: JSON.stringify(body), keepalive: true});
  let answered = 0;
  for (let i = 0; i < %CALLS%; i++) {
    if (i === %WARM%) await report("warm", {answered});
    if ((await window.__KOLVA_IPC__.invoke("plugin:app|version", {})) === "1.0.0") answered++;
    await sleep(%GAP_MS%);
  }
  await report("done", {answered});
})();
</script></body></html>"""


class IdleMemory(kvtest.TestCase):
    def test_memory_does_not_grow_while_idle(self):
        self.require_keyring()
        calls, seconds = (FULL_CALLS, FULL_SECONDS) if kvbench.full() else (SMOKE_CALLS, SMOKE_SECONDS)
        warm = calls // 10
        gap_ms = seconds * 1000 // calls
        page = PAGE.replace("%CALLS%", str(calls)).replace("%WARM%", str(warm)).replace("%GAP_MS%", str(gap_ms))
        srv = self.platform()
        srv.page(kvtest.PANEL_PATH, page)
        shell = self.shell(env={"KOLVA_SIGNIN_DIR": os.path.join(self.dir, "signin")})
        # Shared sign-in is on (no stored record), so the sign-out watch runs.
        shell.wait_line(r"^\[kolva-signin\] start: own sign-in \(no-record\)$", stream="stderr", timeout=60)

        def sample():
            web = [pid for pid, name in session_processes(shell.pid) if name == WEB_PROCESS]
            self.assertEqual(len(web), 1, "one web process")
            return kvbench.status_kib(shell.pid, "VmRSS"), kvbench.status_kib(web[0], "VmRSS")

        self.assertEqual(srv.wait_result_json("warm", timeout=120), {"answered": warm})
        before = sample()
        self.assertEqual(srv.wait_result_json("done", timeout=seconds * 2 + 120), {"answered": calls})
        after = sample()
        self.assertTrue(shell.alive())
        minutes = f"{seconds / 60:g} min" if seconds >= 60 else f"{seconds} s"
        print()  # the rows start a line of their own, after the test runner's name
        for k, what in ((0, "UI process"), (1, "web process")):
            kvbench.ratio_row(f"idle shell, {what}: after {minutes} of the sign-out watch and {calls} invoke calls",
                              f"{after[k] / 1024:.1f} MiB", after[k], f"{before[k] / 1024:.1f} MiB after {warm} calls",
                              before[k], 1.05)


if __name__ == "__main__":
    kvtest.main()
