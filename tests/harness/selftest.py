#!/usr/bin/python3
"""Self-test of the integration harness.

Run as: isolated desktop --keyring /usr/bin/python3 selftest.py
(CTest: harness_selftest, label "harness").
"""

import json
import os
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def curl(*args):
    """curl with verification on (the default); returns (status, body)."""
    r = subprocess.run(["curl", "-sS", "--max-time", "10", "-w", "\n%{http_code}", *args],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        return None, r.stderr.decode(errors="replace")
    body, _, status = r.stdout.decode().rpartition("\n")
    return int(status), body


class Namespace(kvtest.TestCase):
    def test_hosts_resolve_to_loopback_and_nothing_else(self):
        out = subprocess.run(["getent", "ahostsv4", kvtest.PLATFORM_HOST],
                             stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("127.0.0.1", out)
        self.assertNotEqual(subprocess.run(["getent", "hosts", "example.com"],
                                           stdout=subprocess.DEVNULL).returncode, 0)

    def test_every_test_host_verifies_over_https(self):
        srv = self.platform()
        srv.page("/", "<h1>index</h1>")
        for host in (kvtest.PLATFORM_HOST, kvtest.SIBLING_HOST, kvtest.DOMAIN,
                     kvtest.SUBDOMAIN_HOST, kvtest.OTHER_SUBDOMAIN_HOST,
                     kvtest.LOOKALIKE_HOST, kvtest.FOREIGN_HOST, "localhost"):
            with self.subTest(host=host):
                self.assertEqual(curl(f"https://{host}/"), (200, "<h1>index</h1>"))
        # The same through Python's default context (system bundle, hostname check).
        with urllib.request.urlopen(srv.url("/"), context=ssl.create_default_context()) as r:
            self.assertEqual(r.read(), b"<h1>index</h1>")

    def test_a_certificate_of_another_ca_is_refused(self):
        srv = self.platform()
        self.assertEqual(curl("--cacert", "/dev/null", "--capath", "/nonexistent", srv.url("/"))[0],
                         None)


class Server(kvtest.TestCase):
    def test_routes_headers_times_and_fall_through(self):
        srv = self.platform(routes=[
            {"method": "POST", "path": "/api/auth/refresh", "status": 201,
             "headers": {"Set-Cookie": ["a=1; Secure", "b=2"]},
             "body": {"json": {"ok": True}}, "times": 1},
            {"path": "/q?x=1", "host": kvtest.SIBLING_HOST, "body": "exact query"},
        ])
        r = subprocess.run(["curl", "-sS", "-i", "-X", "POST", "-d", "token=t1",
                            srv.url("/api/auth/refresh")], stdout=subprocess.PIPE, check=True)
        head, _, body = r.stdout.decode().partition("\r\n\r\n")
        self.assertIn("HTTP/1.1 201", head)
        self.assertIn("Set-Cookie: a=1; Secure", head)
        self.assertIn("Set-Cookie: b=2", head)
        self.assertIn("Content-Type: application/json", head)
        self.assertEqual(json.loads(body), {"ok": True})
        # "times": 1 is used up: falls through to pages, then 404.
        self.assertEqual(curl("-X", "POST", srv.url("/api/auth/refresh"))[0], 404)
        # Host and exact query matching.
        self.assertEqual(curl(srv.url("/q?x=1", host=kvtest.SIBLING_HOST)), (200, "exact query"))
        self.assertEqual(curl(srv.url("/q?x=1"))[0], 404)
        self.assertEqual(curl(srv.url("/q?x=2", host=kvtest.SIBLING_HOST))[0], 404)

        logged = srv.requests(path="/api/auth/refresh")
        self.assertEqual([r["method"] for r in logged], ["POST", "POST"])
        self.assertEqual(logged[0]["body"], "token=t1")
        self.assertEqual(logged[0]["host"], kvtest.PLATFORM_HOST)
        self.assertEqual(logged[0]["headers"]["content-type"], "application/x-www-form-urlencoded")
        self.assertEqual(srv.requests(path="/q")[0]["query"], "x=1")

    def test_script_is_reread_between_requests(self):
        srv = self.platform(routes=[{"path": "/v", "body": "one"}])
        self.assertEqual(curl(srv.url("/v")), (200, "one"))
        srv.set_routes([{"path": "/v", "status": 503, "body": "two"}])
        self.assertEqual(curl(srv.url("/v")), (503, "two"))

    def test_stalls(self):
        srv = self.platform(routes=[{"path": "/head", "stall_head_s": 1.0, "body": "h"},
                                    {"path": "/body", "stall_body_s": 1.0, "body": "b"}])
        # A stalled head: no status within the client's limit.
        t = time.monotonic()
        status, _ = curl("--max-time", "0.5", srv.url("/head"))
        self.assertIsNone(status)
        self.assertLess(time.monotonic() - t, 0.9)
        # A stalled body: the head (with its length) comes at once, the body later.
        r = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w",
                            "%{http_code} %{time_starttransfer} %{time_total}", srv.url("/body")],
                           stdout=subprocess.PIPE, check=True)
        code, first_byte, total = r.stdout.decode().split()
        self.assertEqual(code, "200")
        self.assertLess(float(first_byte), 0.8)
        self.assertGreaterEqual(float(total), 0.95)

    def test_pages_and_traversal(self):
        srv = self.platform()
        srv.page("/app/plotweaver/", "<p>panel</p>")
        srv.page("/x.js", "1;")
        r = subprocess.run(["curl", "-sS", "-D", "-", srv.url("/x.js")], stdout=subprocess.PIPE)
        self.assertIn("content-type: text/javascript", r.stdout.decode().lower())
        self.assertEqual(curl(srv.url("/app/plotweaver?standalone=1")), (200, "<p>panel</p>"))
        self.assertEqual(curl(srv.url("/missing"))[0], 404)
        with open(os.path.join(self.dir, "secret.txt"), "w") as f:
            f.write("outside pages")
        self.assertEqual(curl("--path-as-is", srv.url("/../secret.txt"))[0], 404)
        self.assertEqual(curl(srv.url("/%2e%2e/secret.txt"))[0], 404)

    def test_results_with_cors_and_preflight(self):
        srv = self.platform()
        r = subprocess.run(["curl", "-sS", "-i", "-X", "OPTIONS",
                            "-H", f"Origin: https://{kvtest.FOREIGN_HOST}",
                            "-H", "Access-Control-Request-Method: POST",
                            "-H", "Access-Control-Request-Headers: content-type",
                            srv.url("/__result/r1")], stdout=subprocess.PIPE, check=True)
        head = r.stdout.decode()
        self.assertIn("HTTP/1.1 204", head)
        self.assertIn("Access-Control-Allow-Origin: *", head)
        self.assertIn("Access-Control-Allow-Headers: content-type", head)
        r = subprocess.run(["curl", "-sS", "-i", "--data-binary", '[{"ok":true}]',
                            srv.url("/__result/r1", host=kvtest.FOREIGN_HOST)],
                           stdout=subprocess.PIPE, check=True)
        self.assertIn("Access-Control-Allow-Origin: *", r.stdout.decode())
        self.assertEqual(srv.wait_result_json("r1", timeout=2), [{"ok": True}])
        for bad in ("..", ".hidden", "a%2Fb"):
            with self.subTest(name=bad):
                self.assertEqual(curl("--path-as-is", "--data-binary", "x",
                                      srv.url("/__result/" + bad))[0], 400)
        self.assertEqual(sorted(os.listdir(srv.results)), ["r1"])

    def test_wait_result_times_out(self):
        srv = self.platform()
        with self.assertRaises(AssertionError):
            srv.wait_result("never", timeout=0.3)


class Session(kvtest.TestCase):
    def test_session_is_private(self):
        home = os.environ["HOME"]
        self.assertTrue(os.path.basename(home).startswith("kv-desktop."))
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            self.assertTrue(os.environ[var].startswith(home + "/"), var)
        self.assertEqual(os.stat(os.environ["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)

    def test_keyring_is_on_the_bus(self):
        self.require_keyring()
        os.kill(int(os.environ["KV_KEYRING_PID"]), 0)
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], stdout=subprocess.PIPE, check=True)
        self.assertIn("boolean true", r.stdout.decode())
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/", "org.freedesktop.DBus.ListActivatableNames"],
                           stdout=subprocess.PIPE, check=True)
        self.assertNotIn("secrets", r.stdout.decode())

    def test_own_display_keeps_the_screen_in_a_new_session(self):
        script = ('echo "$DISPLAY|$HOME|$DBUS_SESSION_BUS_ADDRESS"; xprop -root _NET_SUPPORTING_WM_CHECK; '
                  'dbus-send --session --print-reply --dest=org.freedesktop.DBus / '
                  'org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets')
        r = subprocess.run([os.path.join(kvtest.HARNESS_DIR, "desktop"), "--own-display", "--keyring",
                            "sh", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        display, home, bus = lines[0].split("|")
        self.assertEqual(display, os.environ["DISPLAY"])
        self.assertNotEqual(home, os.environ["HOME"])
        self.assertTrue(os.path.basename(home).startswith("kv-desktop."), home)
        self.assertNotEqual(bus, os.environ["DBUS_SESSION_BUS_ADDRESS"])
        # Our screen, with our window manager on it; and a keyring of its own.
        self.assertIn("window id", lines[1])
        self.assertIn("boolean true", r.stdout)
        self.assertFalse(os.path.exists(home), "the session's home outlived it")

    def test_stubs_record_argv(self):
        env = kvtest.shell_env(self.dir)
        which = subprocess.run(["which", "spd-say"], env=env, stdout=subprocess.PIPE, check=True)
        self.assertEqual(which.stdout.decode().strip(), os.path.join(kvtest.STUBS_DIR, "spd-say"))
        for argv in (["spd-say", "-C"], ["spd-say", "-r", "10", "سلام دنیا", ""],
                     ["xdg-open", "https://elsewhere.example/a b"]):
            self.assertEqual(subprocess.run(argv, env=env).returncode, 0)
        self.assertEqual(self.stub_calls(), [
            {"argv0": "spd-say", "args": ["-C"]},
            {"argv0": "spd-say", "args": ["-r", "10", "سلام دنیا", ""]},
            {"argv0": "xdg-open", "args": ["https://elsewhere.example/a b"]},
        ])
        self.assertEqual(len(self.stub_calls("xdg-open")), 1)

    def test_window_helpers(self):
        title = "kvtest probe ✓"
        proc = subprocess.Popen(["xmessage", "-title", title, "-geometry", "300x200+50+60", "probe"])
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        w = kvtest.find_window(title=title, timeout=10)
        self.assertEqual(kvtest.window_title(w), title)
        self.assertEqual(kvtest.window_geometry(w)[2:], (300, 200))
        self.assertTrue(kvtest.is_decorated(w))
        self.assertFalse(kvtest.is_maximized(w))
        subprocess.run(["wmctrl", "-i", "-r", str(w), "-b", "add,maximized_vert,maximized_horz"],
                       check=True)
        kvtest.wait_until(lambda: kvtest.is_maximized(w), 5, "maximized")
        subprocess.run(["wmctrl", "-i", "-r", str(w), "-b", "add,fullscreen"], check=True)
        kvtest.wait_until(lambda: kvtest.is_fullscreen(w), 5, "fullscreen")
        kvtest.wait_until(lambda: kvtest.window_geometry(w) == (0, 0, 1920, 1080), 5,
                          "full-screen geometry")
        shot = kvtest.screenshot(os.path.join(self.dir, "screen.png"))
        self.assertTrue(os.path.getsize(shot) > 0)
        self.assertEqual(len(kvtest.pixel(shot, 5, 5)), 3)
        with self.assertRaises(AssertionError):
            kvtest.find_window(title=title, pid=1, timeout=0.3)
        with self.assertRaises(AssertionError):
            kvtest.find_window(title="no such window", timeout=0.3)


class Page(kvtest.TestCase):
    """invoke_page in a real WebKit view, against a stand-in interface that the
    page gets from a script placed before it (the shell injects the real one)."""

    FAKE_IPC = """<script>
window.__KOLVA_IPC__ = {invoke: (cmd, args) => cmd === "echo" ? Promise.resolve(args)
  : cmd === "nothing" ? Promise.resolve(undefined)
  : Promise.reject("Command " + cmd + " not allowed by ACL")};
</script>"""

    def test_answers_are_posted_back_in_order(self):
        if not os.access(MINIBROWSER, os.X_OK):
            self.skipTest("no WebKit MiniBrowser")
        srv = self.platform()
        page = kvtest.invoke_page([("echo", {"x": "</script><b>", "n": 1}), ("nothing", {}),
                                   ("ruvo_devtools", {})], name="calls")
        srv.page("/app/plotweaver", page.replace("<head>", "<head>" + self.FAKE_IPC, 1))
        browser = self.shell(binary=MINIBROWSER, args=[srv.url("/app/plotweaver")])
        self.assertEqual(srv.wait_result_json("calls", timeout=30), [
            {"ok": {"x": "</script><b>", "n": 1}},
            {"ok": None},
            {"err": "Command ruvo_devtools not allowed by ACL"},
        ])
        self.assertEqual(srv.requests(path="/__result/calls")[0]["host"], kvtest.PLATFORM_HOST)
        kvtest.find_window(title="kvtest-done-calls", timeout=10)
        browser.stop()

    def test_step_page_takes_calls_one_at_a_time(self):
        if not os.access(MINIBROWSER, os.X_OK):
            self.skipTest("no WebKit MiniBrowser")
        srv = self.platform()
        srv.page("/s.html", kvtest.step_page().replace("<head>", "<head>" + self.FAKE_IPC, 1))
        self.shell(binary=MINIBROWSER, args=[srv.url("/s.html?ch=side")])
        steps = kvtest.PageSteps(srv, "side")
        self.assertEqual(steps.call("echo", {"n": 1}), {"ok": {"n": 1}})
        self.assertEqual(steps.call("ruvo_devtools"), {"err": "Command ruvo_devtools not allowed by ACL"})
        self.assertEqual(steps.eval("return location.search;"), {"ok": "?ch=side"})
        self.assertEqual(steps.call("echo", {"__bytes__": [7, 8]}), {"ok": {"0": 7, "1": 8}})
        self.assertEqual(steps.call("__sleep", 10), {"ok": None})

    def test_missing_interface_is_reported(self):
        if not os.access(MINIBROWSER, os.X_OK):
            self.skipTest("no WebKit MiniBrowser")
        srv = self.platform()
        srv.page("/p.html", kvtest.invoke_page([("echo", {})], name="none", wait_ms=200))
        self.shell(binary=MINIBROWSER, args=[srv.url("/p.html", host=kvtest.SUBDOMAIN_HOST)])
        self.assertEqual(srv.wait_result_json("none", timeout=30),
                         {"harness_error": "window.__KOLVA_IPC__ is missing"})


if __name__ == "__main__":
    kvtest.main()
