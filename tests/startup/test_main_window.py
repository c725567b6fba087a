"""Window "main": what a user gets at start, through the real shell binary."""
import os

import kvtest
from kvtest import MAIN_TITLE, PANEL, PANEL_PATH


REPORT_GLOBALS = """<!doctype html><html><head><meta charset="utf-8"><title>globals</title></head><body><script>
fetch("/__result/globals", {method: "POST", body: JSON.stringify({
  panel: window.__KV_PANEL_URL, lang: window.__KV_BOOT_LANG, desktop: window.__KOLVA_DESKTOP__,
  href: location.href, ipc: typeof (window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)})});
</script></body></html>"""

PERMISSIONS = """<!doctype html><html><head><meta charset="utf-8"><title>permissions</title></head><body><script>
(async () => {
  const out = {};
  out.geo = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve("granted"), (e) => resolve(e.code === e.PERMISSION_DENIED ? "denied" : "allowed"),
      {timeout: 3000}));
  if (!navigator.mediaDevices) {
    out.media = "unavailable";  // the engine itself offers no media on insecure pages
  } else try {
    const s = await navigator.mediaDevices.getUserMedia({audio: true});
    s.getTracks().forEach((t) => t.stop());
    out.media = "granted";
  } catch (e) {
    out.media = e.name === "NotAllowedError" ? "denied" : "allowed";
  }
  out.notification = await Notification.requestPermission();
  await fetch("/__result/" + (location.protocol === "https:" ? "https" : "http"),
              {method: "POST", body: JSON.stringify(out)});
  if (location.search.includes("next=http")) location.href = "http://app.kolva.example/perm";
})();
</script></body></html>"""


RENDERING_SWITCHES = ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE")


def web_process_environment(shell_pid):
    """The environment of the shell's web content process, which the engine
    starts from the shell's own environment as the shell has set it."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except (ValueError, OSError, IndexError):
            continue

    def descends(pid):
        while pid in parents and pid > 1:
            pid = parents[pid]
            if pid == shell_pid:
                return True
        return False

    for pid in parents:
        try:
            exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
            if exe.startswith("WebKitWebProcess") and descends(pid):
                with open(f"/proc/{pid}/environ", "rb") as f:
                    pairs = [p.split(b"=", 1) for p in f.read().split(b"\0") if b"=" in p]
                return {k.decode(errors="replace"): v.decode(errors="replace") for k, v in pairs}
        except OSError:
            continue
    raise AssertionError(f"no web content process below the shell (pid {shell_pid})")


class MainWindow(kvtest.TestCase):
    def test_opens_maximized_on_the_start_address_with_its_globals(self):
        srv = self.platform()
        srv.page(PANEL_PATH, REPORT_GLOBALS)
        shell = self.shell(env={"LANG": "fa_IR.UTF-8", "LC_ALL": "C"})
        got = srv.wait_result_json("globals", timeout=30)
        self.assertEqual(got, {"panel": PANEL, "lang": "fa", "desktop": True, "href": PANEL, "ipc": "function"})
        w = kvtest.find_window(pid=shell.pid)
        kvtest.wait_until(lambda: kvtest.is_maximized(w), 10, "window maximized")
        self.assertEqual(kvtest.window_title(w), MAIN_TITLE)

    def test_persian_title_and_start_address_argument_kept_as_typed(self):
        srv = self.platform()
        srv.page(PANEL_PATH, REPORT_GLOBALS)
        start = 'https://APP.kolva.example/app/plotweaver?q="quote"\\back\u0301slash\x07\t\u200f'
        shell = self.shell(args=[start], env={"LANG": "fa_IR.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
        got = srv.wait_result_json("globals", timeout=30)
        self.assertEqual(got["panel"], start)
        self.assertEqual(got["lang"], "fa")
        w = kvtest.find_window(pid=shell.pid)
        self.assertEqual(kvtest.window_title(w), "\u067e\u0644\u0627\u062a\u0648\u06cc\u0648\u0631 \u0627\u0633\u062a\u0648\u062f\u06cc\u0648")

    def test_refused_arguments_fall_back_to_the_panel(self):
        srv = self.platform()
        srv.page(PANEL_PATH, REPORT_GLOBALS)
        for arg in ["http://app.kolva.example/app/plotweaver", "https://elsewhere.example/", "not an address"]:
            with self.subTest(arg=arg):
                shell = self.shell(args=[arg], env={"KOLVA_SHARED_SIGNIN": "0"})
                got = srv.wait_result_json("globals", timeout=30)
                self.assertEqual(got["panel"], PANEL)
                # A refused argument is dropped without a word of its own.
                self.assertEqual(shell.stderr_lines, ["[kolva-signin] start: off"])
                shell.stop()
                os.remove(os.path.join(srv.results, "globals"))

    def test_start_address_without_http_prefix_shows_the_placeholder_page(self):
        # The scheme in capitals is accepted as typed, but only addresses that
        # begin with "http" are loaded from the network.
        srv = self.platform()
        srv.page(PANEL_PATH, REPORT_GLOBALS)
        shell = self.shell(args=["HTTPS://app.kolva.example/app/plotweaver"])
        w = kvtest.find_window(pid=shell.pid, timeout=20)
        kvtest.wait_until(lambda: kvtest.is_maximized(w), 10, "window maximized")
        self.assertTrue(shell.alive())
        self.assertEqual(srv.requests(path="/app/plotweaver"), [])

    def test_rendering_switches_are_set_when_absent_and_kept_when_present(self):
        srv = self.platform()
        srv.page(PANEL_PATH, REPORT_GLOBALS)
        cases = [  # what the shell is started with -> what its web process runs with
            ((None, None), ("1", "1")),
            (("", None), ("", "1")),
            (("0", ""), ("0", "")),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                shell = self.shell(env=dict(zip(RENDERING_SWITCHES, given), KOLVA_SHARED_SIGNIN="0"))
                srv.wait_result_json("globals", timeout=30)  # the page runs: so does its process
                env = web_process_environment(shell.pid)
                self.assertEqual(tuple(env.get(name) for name in RENDERING_SWITCHES), expected)
                shell.stop()
                os.remove(os.path.join(srv.results, "globals"))

    def test_camera_microphone_location_only_for_the_panel_over_https(self):
        srv = self.platform()
        plain = self.platform(port=80, plain=True, name="plain")
        srv.page(PANEL_PATH, PERMISSIONS.replace("location.search.includes(\"next=http\")", "true"))
        plain.page("perm", PERMISSIONS)
        self.shell()
        self.assertEqual(srv.wait_result_json("https", timeout=30),
                         {"geo": "allowed", "media": "allowed", "notification": "denied"})
        self.assertEqual(plain.wait_result_json("http", timeout=30),
                         {"geo": "denied", "media": "unavailable", "notification": "denied"})


if __name__ == "__main__":
    kvtest.main()
