"""Self-update through a real window's page: the page sends a signed (or not)
installer in base64 chunks, listens to the progress events and asks for the
install; the shell starts only what the publisher key signed, then exits."""
import json
import os
import stat
import subprocess
import time
import unittest

import kvtest

SIGN_TOOL = os.environ.get("KV_SIGN_TOOL", "")
SIGNING_KEY = os.environ.get("KV_TEST_SIGNING_KEY", "")
INVALID = "installer signature invalid"

# The page reads its cases from /case.json and each installer's bytes from
# /installer-<i>.bin, and sends them one after another in the same window. For
# each it reports twice: what it got back for the transfer (with the progress
# events it heard meanwhile), then the install's answer.
UPDATE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>update</title></head><body><script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (name, value) => fetch("/__result/" + name, {method: "POST", body: JSON.stringify(value)});
(async () => {
  const cfg = await (await fetch("/case.json", {cache: "no-store"})).json();
  for (let i = 0; i < 400 && !window.__KOLVA_IPC__; i++) await sleep(25);
  const ipc = window.__KOLVA_IPC__;
  const call = async (cmd, args) => {
    try { return {ok: await ipc.invoke(cmd, args)}; } catch (e) { return {err: String(e)}; }
  };
  let events = [];
  let sentinels = 0;
  await ipc.listen("kolva://update-progress", (m) => events.push({keys: Object.keys(m.payload), value: m.payload}));
  // An event the page sends itself comes back the way the progress events
  // come, after them: once it is in, no progress event is still on its way.
  await ipc.listen("kvtest://sentinel", () => { sentinels++; });
  for (const [n, c] of cfg.cases.entries()) {
    const bytes = new Uint8Array(await (await fetch("/installer-" + n + ".bin", {cache: "no-store"})).arrayBuffer());
    events = [];
    const out = {};
    const begin = {filename: c.filename};
    if (c.total) begin.total = bytes.length;
    out.begin = await call("kolva_update_begin", begin);
    out.chunks = [];
    for (let i = 0; i < bytes.length; i += cfg.chunk) {
      let text = "";
      for (const b of bytes.subarray(i, i + cfg.chunk)) text += String.fromCharCode(b);
      out.chunks.push(await call("kolva_update_chunk", {data: btoa(text)}));
      // A large chunk whose last byte is not base64, between two good ones.
      if (c.bad && i === 0) out.bad = await call("kolva_update_chunk", {data: btoa("x".repeat(300000)) + "-"});
    }
    const want = sentinels + 1;
    await ipc.emit("kvtest://sentinel", n);
    while (sentinels < want) await sleep(20);
    out.events = events;
    await report("received-" + n, out);
    // Stored before the install is asked for, so before the shell arms its exit.
    await report("pre-install-" + n, {});
    await report("install-" + n, await call("kolva_update_install", {}));
  }
})();
</script></body></html>"""

# The test shell's identity (config/include/kv/config/app_context.hpp): what its
# installers must be signed for.
PRODUCT = "qz.kolva.desktop.plotweaver"
VERSION = "1.0.0"

CHUNK = 50


def _require_tools(test):
    if not (SIGN_TOOL and SIGNING_KEY):
        test.fail("KV_SIGN_TOOL and KV_TEST_SIGNING_KEY must be set (see tests/update_page/CMakeLists.txt)")


class UpdatePage(kvtest.TestCase):
    def setUp(self):
        super().setUp()
        _require_tools(self)
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.tmp)
        self.marker = os.path.join(self.dir, "installer-ran")
        # The AppImage stand-in: a script that leaves a marker with its arguments.
        self.payload = (f'#!/bin/sh\nprintf "ran with %s arguments\\n" "$#" > "{self.marker}"\n').encode()

    # -- installers ---------------------------------------------------------
    def signed(self, payload, key=None, product=PRODUCT, version=VERSION):
        src = os.path.join(self.dir, "unsigned.bin")
        out = os.path.join(self.dir, "signed.bin")
        with open(src, "wb") as f:
            f.write(payload)
        subprocess.run([SIGN_TOOL, "--key", key or SIGNING_KEY, "--product", product, "--version", version,
                        src, out], check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()

    def other_key(self):
        priv = os.path.join(self.dir, "other.pem")
        subprocess.run([SIGN_TOOL, "--generate-key", priv, os.path.join(self.dir, "other.pub")],
                       check=True, stdout=subprocess.DEVNULL)
        return priv

    # -- transfers through the page -------------------------------------------
    def send_all(self, cases):
        """cases: (filename, data, total) one after another in one window; answers
        the shell and, per case, (received, install, when the install answered)."""
        srv = self.platform()
        srv.page(kvtest.PANEL_PATH, UPDATE_PAGE)
        # A case may add a fourth item: send a refused chunk after its first one.
        srv.page("case.json", json.dumps({"cases": [{"filename": c[0], "total": c[2], "bad": len(c) > 3 and c[3]}
                                                    for c in cases], "chunk": CHUNK}))
        for n, (_, data, *_) in enumerate(cases):
            srv.page(f"installer-{n}.bin", data)
        shell = self.shell(env={"TMPDIR": self.tmp})
        results = []
        for n in range(len(cases)):
            received = srv.wait_result_json(f"received-{n}", timeout=30)
            install = srv.wait_result_json(f"install-{n}", timeout=30)
            asked = os.stat(srv.result_path(f"pre-install-{n}")).st_mtime
            results.append((received, install, (asked, time.time())))
        return shell, results

    def send(self, filename, data, total=True, bad=False):
        shell, [(received, install, answered)] = self.send_all([(filename, data, total, bad)])
        return shell, received, install, answered

    def expected_events(self, size, total):
        events, got = [], 0
        while got < size:
            got = min(size, got + CHUNK)
            percent = -1 if not total else min(100, int(got * 100 / size + 0.5))
            events.append({"received": got, "total": size if total else 0, "percent": percent})
        return events

    def assert_transfer(self, received, path, size, total):
        self.assertEqual(received["begin"], {"ok": path})
        want = self.expected_events(size, total)
        self.assertEqual(received["chunks"], [{"ok": e["received"]} for e in want])
        self.assertEqual([e["value"] for e in received["events"]], want)
        d = os.path.dirname(path)
        self.assertEqual(stat.S_IMODE(os.lstat(d).st_mode), 0o700)

    def assert_exits_soon_after(self, shell, answered):
        """answered: (when the page asked for the install, when we saw its answer),
        both on the wall clock. The shell arms a 900 ms exit after it was asked,
        so the exit can come no sooner than 0.9 s after the asking. Seen from
        here it comes soon after the answer; the margin is for a loaded machine
        and the instrumented build, not a limit of the shell's own."""
        asked, seen = answered
        rc = shell.wait(timeout=30)
        exited = time.time()
        self.assertEqual(rc, 0)
        self.assertGreaterEqual(exited - asked, 0.9)
        self.assertLess(exited - seen, 10)

    # -- good installers ------------------------------------------------------
    def test_signed_appimage_is_made_executable_and_runs_then_the_shell_exits(self):
        data = self.signed(self.payload)
        shell, received, install, answered = self.send("../Plotweaver Setup.AppImage", data)
        path = os.path.join(self.tmp, "kolva-update", "PlotweaverSetup.AppImage")
        self.assertEqual(install, {"ok": path})
        self.assert_transfer(received, path, len(data), total=True)
        self.assert_exits_soon_after(shell, answered)
        kvtest.wait_until(lambda: os.path.exists(self.marker), 5, "the installer's marker")
        with open(self.marker) as f:
            self.assertEqual(f.read(), "ran with 0 arguments\n")
        # What ran is the publisher's file without its signature trailer.
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.payload)
        # Executable, and writable by nobody.
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o555)

    def test_a_refused_chunk_adds_nothing_and_the_installer_after_it_runs(self):
        # The refused chunk is answered with its text, counts for nothing and
        # sends no progress; the file that is checked and started is exactly
        # the good chunks.
        data = self.signed(self.payload)
        shell, received, install, answered = self.send("Refused.AppImage", data, bad=True)
        path = os.path.join(self.tmp, "kolva-update", "Refused.AppImage")
        self.assertEqual(received["bad"], {"err": "bad base64"})
        self.assert_transfer(received, path, len(data), total=True)
        self.assertEqual(install, {"ok": path})
        self.assert_exits_soon_after(shell, answered)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.payload)

    def test_signed_deb_opens_through_xdg_open(self):
        payload = b"!<arch>\n" + bytes(range(256)) * 2
        data = self.signed(payload)
        shell, received, install, answered = self.send("plotweaver_1.0_amd64.deb", data, total=False)
        path = os.path.join(self.tmp, "kolva-update", "plotweaver_1.0_amd64.deb")
        self.assertEqual(install, {"ok": path})
        self.assert_transfer(received, path, len(data), total=False)
        self.assert_exits_soon_after(shell, answered)
        self.assertEqual(self.stub_calls("xdg-open"), [{"argv0": "xdg-open", "args": [path]}])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), payload)
        # Handed on by its path, so writable by nobody.
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o400)

    def test_progress_event_keys_in_their_documented_order(self):
        # The progress payload is {"received", "total", "percent"}, in that order.
        data = self.signed(b"#!/bin/sh\nexit 0\n")
        _, received, _, _ = self.send("order.deb", data)
        self.assertTrue(received["events"])
        for e in received["events"]:
            self.assertEqual(e["keys"], ["received", "total", "percent"])

    # -- refused installers ---------------------------------------------------
    def test_refused_installers_start_nothing_and_a_good_one_after_them_runs(self):
        good = self.signed(self.payload)
        tampered = bytearray(good)
        tampered[12] ^= 0x01
        sig_flipped = bytearray(good)
        sig_flipped[len(good) - 16 - 5] ^= 0x80
        other_product = "qz.kolva.desktop.other"
        refused = [
            ("unsigned", "c0.AppImage", self.payload, INVALID),
            ("tampered payload", "c1.AppImage", bytes(tampered), INVALID),
            ("tampered signature", "c2.AppImage", bytes(sig_flipped), INVALID),
            ("signed by another key", "c3.AppImage", self.signed(self.payload, self.other_key()), INVALID),
            ("only a trailer", "c4.AppImage", good[len(self.payload):], INVALID),
            ("unsigned deb", "c5.deb", b"!<arch>\n" + b"x" * 200, INVALID),
            ("another product", "c6.AppImage", self.signed(self.payload, product=other_product),
             f"installer is for another product: {other_product}"),
            ("an older build", "c7.deb", self.signed(b"!<arch>\nold\n", version="0.9.0"),
             f"installer version 0.9.0 is older than this shell's version {VERSION}"),
        ]
        cases = [(filename, data, True) for _, filename, data, _ in refused]
        cases.append(("Last.AppImage", good, True))
        shell, results = self.send_all(cases)

        for (name, filename, data, answer), (received, install, _) in zip(refused, results):
            with self.subTest(name):
                path = os.path.join(self.tmp, "kolva-update", filename)
                self.assertEqual(install, {"err": answer})
                self.assert_transfer(received, path, len(data), total=True)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)  # left as received
        # The good installer after them is the one that runs, and the shell exits
        # only after its answer: none of the refused ones started or armed the exit.
        _, last_install, answered = results[-1]
        self.assertEqual(last_install, {"ok": os.path.join(self.tmp, "kolva-update", "Last.AppImage")})
        self.assert_exits_soon_after(shell, answered)
        kvtest.wait_until(lambda: os.path.exists(self.marker), 5, "the installer's marker")
        with open(self.marker) as f:
            self.assertEqual(f.read(), "ran with 0 arguments\n")
        self.assertEqual(self.stub_calls("xdg-open"), [])


if __name__ == "__main__":
    kvtest.main()
