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
TRAILER = 80

# The page reads its case from /case.json and the installer's bytes from
# /installer.bin, sends them, and reports twice: what it got back for the
# transfer (with every progress event it heard), then the install's answer.
UPDATE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>update</title></head><body><script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (name, value) => fetch("/__result/" + name, {method: "POST", body: JSON.stringify(value)});
(async () => {
  const cfg = await (await fetch("/case.json", {cache: "no-store"})).json();
  const bytes = new Uint8Array(await (await fetch("/installer.bin", {cache: "no-store"})).arrayBuffer());
  for (let i = 0; i < 400 && !window.__KOLVA_IPC__; i++) await sleep(25);
  const ipc = window.__KOLVA_IPC__;
  const call = async (cmd, args) => {
    try { return {ok: await ipc.invoke(cmd, args)}; } catch (e) { return {err: String(e)}; }
  };
  const events = [];
  await ipc.listen("kolva://update-progress", (m) => events.push({keys: Object.keys(m.payload), value: m.payload}));
  const out = {};
  const begin = {filename: cfg.filename};
  if (cfg.total) begin.total = bytes.length;
  out.begin = await call("kolva_update_begin", begin);
  out.chunks = [];
  for (let i = 0; i < bytes.length; i += cfg.chunk) {
    let text = "";
    for (const b of bytes.subarray(i, i + cfg.chunk)) text += String.fromCharCode(b);
    out.chunks.push(await call("kolva_update_chunk", {data: btoa(text)}));
  }
  for (let i = 0; i < 60 && events.length < out.chunks.length; i++) await sleep(50);
  await sleep(200);  // a stray extra event would show here
  out.events = events;
  await report("received", out);
  await report("install", await call("kolva_update_install", {}));
})();
</script></body></html>"""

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
    def signed(self, payload, key=None):
        src = os.path.join(self.dir, "unsigned.bin")
        out = os.path.join(self.dir, "signed.bin")
        with open(src, "wb") as f:
            f.write(payload)
        subprocess.run([SIGN_TOOL, "--key", key or SIGNING_KEY, src, out], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()

    def other_key(self):
        priv = os.path.join(self.dir, "other.pem")
        subprocess.run([SIGN_TOOL, "--generate-key", priv, os.path.join(self.dir, "other.pub")],
                       check=True, stdout=subprocess.DEVNULL)
        return priv

    # -- one transfer through the page ---------------------------------------
    def send(self, filename, data, total=True):
        srv = self.platform()
        srv.page(kvtest.PANEL_PATH, UPDATE_PAGE)
        srv.page("case.json", json.dumps({"filename": filename, "total": total, "chunk": CHUNK}))
        srv.page("installer.bin", data)
        shell = self.shell(env={"TMPDIR": self.tmp})
        received = srv.wait_result_json("received", timeout=30)
        install = srv.wait_result_json("install", timeout=30)
        answered = time.monotonic()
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
        rc = shell.wait(timeout=10)
        elapsed = time.monotonic() - answered
        self.assertEqual(rc, 0)
        # The answer reaches us a little after the shell gave it; the exit
        # follows about 900 ms after that.
        self.assertGreater(elapsed, 0.6)
        self.assertLess(elapsed, 2.5)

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
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)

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
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    def test_progress_event_keys_in_their_documented_order(self):
        # The progress payload is {"received", "total", "percent"}, in that order.
        data = self.signed(b"#!/bin/sh\nexit 0\n")
        _, received, _, _ = self.send("order.deb", data)
        self.assertTrue(received["events"])
        for e in received["events"]:
            self.assertEqual(e["keys"], ["received", "total", "percent"])

    # -- refused installers ---------------------------------------------------
    def test_unsigned_tampered_and_wrongly_signed_installers_start_nothing(self):
        good = self.signed(self.payload)
        tampered = bytearray(good)
        tampered[12] ^= 0x01
        sig_flipped = bytearray(good)
        sig_flipped[len(good) - TRAILER + 8 + 5] ^= 0x80
        cases = [
            ("unsigned", "Setup.AppImage", self.payload),
            ("tampered payload", "Setup.AppImage", bytes(tampered)),
            ("tampered signature", "Setup.AppImage", bytes(sig_flipped)),
            ("signed by another key", "Setup.AppImage", self.signed(self.payload, self.other_key())),
            ("only a trailer", "Setup.AppImage", good[-TRAILER:]),
            ("unsigned deb", "pkg.deb", b"!<arch>\n" + b"x" * 200),
        ]
        for name, filename, data in cases:
            with self.subTest(name):
                shell, received, install, _ = self.send(filename, data)
                path = os.path.join(self.tmp, "kolva-update", filename)
                self.assertEqual(install, {"err": INVALID})
                self.assert_transfer(received, path, len(data), total=True)
                time.sleep(1.5)  # well past the exit delay of a good install
                self.assertTrue(shell.alive(), "the shell exited after a refused installer")
                self.assertFalse(os.path.exists(self.marker))
                self.assertEqual(self.stub_calls("xdg-open"), [])
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)  # left as received
                shell.stop()
                for p in self._servers_to_stop:
                    p.stop()
                self._servers_to_stop.clear()

    def platform(self, *args, **kwargs):
        # The refused cases reuse port 443 one after another.
        if not hasattr(self, "_servers_to_stop"):
            self._servers_to_stop = []
        srv = super().platform(*args, name=f"platform-{len(self._servers_to_stop)}-{time.monotonic_ns()}",
                               **kwargs)
        self._servers_to_stop.append(srv)
        return srv


if __name__ == "__main__":
    kvtest.main()
