"""Self-update, the way the panel does it: a signed installer received from the
panel's page in window "main" through kolva_update_begin, kolva_update_chunk
(base64 chunks) and kolva_update_install, against the same base64 bodies
posted from the same page to a bare custom-scheme handler that only decodes
and appends, in the same run, alternating.

Rows:
  - the peak growth of the shell's resident memory while it receives the
    installer, against one chunk's size (goal: at most 4 chunk sizes);
  - the throughput against the bare handler's (goal: at least 0.7x);
  - the install step (its signature check of the whole installer) against
    sha256sum of the same file (goal: at most 1.2x).
A full run sends a 200 MiB installer; a smoke run a small one, once."""
import json
import os
import statistics
import subprocess
import time

import kvbench
import kvtest

MIB = 1024 * 1024
FULL = kvbench.full()
SIZE = 200 * MIB if FULL else 256 * 1024
CHUNK = 1 * MIB if FULL else 64 * 1024
ROUNDS = 3 if FULL else 1           # transfers through each path, alternating
CHECKS = 5 if FULL else 1           # timed installs, alternating with sha256sum
PRODUCT = "qz.kolva.desktop.plotweaver"
VERSION = "1.0.0"
SIGN_TOOL = os.environ.get("KV_SIGN_TOOL", "")
SIGNING_KEY = os.environ.get("KV_TEST_SIGNING_KEY", "")

# The page fetches the installer, makes every chunk's base64 body before any
# timing, then runs each step when its route /go/<step> appears, and reports
# the step's time.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>update bench</title></head><body><script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (name, value) => fetch("/__result/" + name, {method: "POST", body: JSON.stringify(value)});
const go = async (step) => {
  for (;;) {
    const r = await fetch("/go/" + step, {cache: "no-store"});
    if (r.ok) return;
    await sleep(20);
  }
};
(async () => {
  const cfg = await (await fetch("/bench.json", {cache: "no-store"})).json();
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)) await sleep(25);
  const ipc = window.__KOLVA_IPC__;
  const bytes = new Uint8Array(await (await fetch("/installer.bin", {cache: "no-store"})).arrayBuffer());
  const bodies = [];
  for (let i = 0; i < bytes.length; i += cfg.chunk) {
    const piece = bytes.subarray(i, i + cfg.chunk);
    let text = "";
    for (let j = 0; j < piece.length; j += 8192) text += String.fromCharCode.apply(null, piece.subarray(j, j + 8192));
    bodies.push(btoa(text));
  }
  const call = async (cmd, args) => {
    try { return {ok: await ipc.invoke(cmd, args)}; } catch (e) { return {err: String(e)}; }
  };
  await report("ready", {bytes: bytes.length, bodies: bodies.length});
  for (let round = 0; round < cfg.rounds; round++) {
    await go("ours-" + round);
    const begin = await call("kolva_update_begin", {filename: cfg.filename, total: bytes.length});
    let last = null;
    let start = performance.now();
    for (const data of bodies) last = await call("kolva_update_chunk", {data});
    await report("ours-" + round, {ms: performance.now() - start, begin, last});

    await go("bare-" + round);
    start = performance.now();
    let answer = null;
    for (const body of bodies) {
      const r = await fetch("kvbenchappend://localhost/append", {method: "POST", body, cache: "no-store"});
      answer = await r.text();
    }
    await report("bare-" + round, {ms: performance.now() - start, last: answer});
  }
  for (let n = 0; n <= cfg.checks; n++) {
    await go("install-" + n);
    const start = performance.now();
    const answer = await call("kolva_update_install", {});
    await report("install-" + n, {ms: performance.now() - start, answer});
  }
})();
</script></body></html>"""


def reset_peak(pid):
    # Sets the high-water mark of the resident set back to its current size.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def mib(n):
    return f"{n / MIB:.1f} MiB"


class UpdateBench(kvtest.TestCase):
    def signed_installer(self):
        # Runs as a script, so that the last install can really start it; the
        # rest is bytes that no one reads.
        src = os.path.join(self.dir, "installer.unsigned")
        out = os.path.join(self.dir, "installer.bin")
        head = b"#!/bin/sh\nexit 0\n"
        with open(src, "wb") as f:
            f.write(head)
            f.write(os.urandom(SIZE - len(head)))
        subprocess.run([SIGN_TOOL, "--key", SIGNING_KEY, "--product", PRODUCT, "--version", VERSION, src, out],
                       check=True, stdout=subprocess.DEVNULL)
        os.unlink(src)
        with open(out, "rb") as f:
            return f.read()

    def test_receive_and_install(self):
        self.assertTrue(SIGN_TOOL and SIGNING_KEY, "KV_SIGN_TOOL and KV_TEST_SIGNING_KEY must be set")
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        installer = self.signed_installer()
        srv = self.platform()
        srv.page(kvtest.PANEL_PATH, PAGE)
        srv.page("installer.bin", installer)
        # A Windows installer: not executable when it arrives, so that the timed
        # installs check it in full and then fail to start, and the shell stays.
        filename = "Bench.exe"
        srv.page("bench.json", json.dumps({"chunk": CHUNK, "rounds": ROUNDS, "checks": CHECKS,
                                           "filename": filename}))
        bare_file = os.path.join(self.dir, "bare.bin")
        shell = self.shell(env={"TMPDIR": tmp, "KV_BENCH_BARE_FILE": bare_file})
        ready = srv.wait_result_json("ready", timeout=120)
        self.assertEqual(ready, {"bytes": len(installer), "bodies": -(-len(installer) // CHUNK)})
        del installer

        ours_ms, bare_ms, growth, bare_growth = [], [], [], []
        for r in range(ROUNDS):
            if os.path.exists(bare_file):
                os.unlink(bare_file)
            reset_peak(shell.pid)
            before = kvbench.status_kib(shell.pid, "VmRSS")
            srv.add_route(path=f"/go/ours-{r}", body={"json": True})
            got = srv.wait_result_json(f"ours-{r}", timeout=600)
            growth.append((kvbench.status_kib(shell.pid, "VmHWM") - before) * 1024)
            self.assertEqual(got["last"], {"ok": ready["bytes"]}, got)
            ours_ms.append(got["ms"])

            reset_peak(shell.pid)
            before = kvbench.status_kib(shell.pid, "VmRSS")
            srv.add_route(path=f"/go/bare-{r}", body={"json": True})
            got = srv.wait_result_json(f"bare-{r}", timeout=600)
            bare_growth.append((kvbench.status_kib(shell.pid, "VmHWM") - before) * 1024)
            self.assertEqual(got["last"], str(ready["bytes"]))
            bare_ms.append(got["ms"])
        path = os.path.join(tmp, "kolva-update", filename)

        check_ms, sha_ms = [], []
        refused = "Failed to start installer: Permission denied (os error 13)"
        for n in range(CHECKS):
            start = time.monotonic()
            digest = subprocess.run(["sha256sum", path], check=True, capture_output=True, text=True).stdout
            sha_ms.append((time.monotonic() - start) * 1000)
            srv.add_route(path=f"/go/install-{n}", body={"json": True})
            got = srv.wait_result_json(f"install-{n}", timeout=600)
            self.assertEqual(got["answer"], {"err": refused})
            check_ms.append(got["ms"])
        self.assertEqual(len(digest.split()[0]), 64)

        # Made executable, the checked installer starts, and the shell exits.
        os.chmod(path, 0o500)
        srv.add_route(path=f"/go/install-{CHECKS}", body={"json": True})
        got = srv.wait_result_json(f"install-{CHECKS}", timeout=600)
        self.assertEqual(got["answer"], {"ok": path})
        self.assertEqual(shell.wait(timeout=10), 0)

        size = ready["bytes"]
        peak = max(growth)
        # For reading the row: the same bodies through the bare handler.
        print(f"bare handler's peak resident growth: {mib(max(bare_growth))}")
        # Round by round, in the order they ran: the first rounds also hold what
        # the web engine keeps once it has carried large bodies.
        print("peak resident growth by round, ours:", ", ".join(mib(g) for g in growth),
              "| bare:", ", ".join(mib(g) for g in bare_growth))
        kvbench.ratio_row(f"update: peak resident growth receiving {mib(size)} in {mib(CHUNK)} chunks",
                          mib(peak), peak, f"{mib(CHUNK)} (one chunk)", CHUNK, max_ratio=4)
        ours_rate = size / MIB / (statistics.median(ours_ms) / 1000)
        bare_rate = size / MIB / (statistics.median(bare_ms) / 1000)
        ratio = ours_rate / bare_rate
        kvbench.row(f"update: chunks through kolva_update_chunk vs a bare scheme handler (median of {ROUNDS})",
                    f"{ours_rate:.0f} MiB/s", f"{bare_rate:.0f} MiB/s", kvbench.ratio_text(ratio), ">= 0.7x",
                    ratio >= 0.7)
        ours_check = statistics.median(check_ms)
        sha = statistics.median(sha_ms)
        kvbench.ratio_row(f"update: install's check of {mib(size)} vs sha256sum (median of {CHECKS})",
                          f"{ours_check:.0f} ms", ours_check, f"{sha:.0f} ms", sha, max_ratio=1.2)


if __name__ == "__main__":
    kvtest.main()
