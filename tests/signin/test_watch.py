"""A sign-out made elsewhere reaches a running shell: its website data is
cleared and its start address loaded again."""
import ctypes
import os
import subprocess
import time

import kvtest
from signin_support import (LOGOUT_ROUTE, REPORT_LOAD, log_lines, loads, now_ms, record_text,
                            signin_env, store, tool, wait_watch_checks, write_marker)

BASE = "https://app.kolva.example"
COOKIE = {"Set-Cookie": "sid=abc123; Secure; Path=/"}
ELSEWHERE = "[kolva-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


OK = {"ok": None}


def watcher_thread(pid, timeout=20):
    """The watcher's thread id: the shell's one unnamed thread (it carries
    the process's own name) that sleeps in clock_nanosleep between ticks."""
    def find():
        with open(f"/proc/{pid}/comm") as f:
            name = f.read()
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    comm = f.read()
                with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                    call = f.read().split()
            except OSError:
                continue
            if int(tid) != pid and comm == name and call and call[0] == "230":
                return int(tid)
        return None
    return kvtest.wait_until(find, timeout, "the watcher thread")


class HeldThread:
    """Stops one thread of another process (and only that one) until the
    block ends, through ptrace."""

    PTRACE_SEIZE, PTRACE_INTERRUPT, PTRACE_DETACH = 0x4206, 0x4207, 17
    WALL = 0x40000000

    def __init__(self, tid):
        self.tid = tid
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def _ptrace(self, request):
        if self.libc.ptrace(request, self.tid, None, None) != 0:
            raise OSError(ctypes.get_errno(), f"ptrace {request:#x} of thread {self.tid}")

    def __enter__(self):
        self._ptrace(self.PTRACE_SEIZE)
        self._ptrace(self.PTRACE_INTERRUPT)
        _, status = os.waitpid(self.tid, self.WALL)
        assert os.WIFSTOPPED(status), status
        return self

    def __exit__(self, *exc):
        self._ptrace(self.PTRACE_DETACH)


def loads_of(srv, path):
    return [l for l in loads(srv) if l["href"] == BASE + path]


class SignOutWatch(kvtest.TestCase):
    def setUp(self):
        super().setUp()
        self.require_keyring()
        tool("delete")
        self.env = signin_env(self)

    def watched_shell(self, srv):
        """A shell on /t/w whose first load got a cookie from the platform."""
        srv.page("t/w", REPORT_LOAD)
        srv.add_route(path="/t/w", file="t/w", headers=COOKIE, times=1)
        shell = self.shell([BASE + "/t/w"], env=self.env)
        first = kvtest.wait_until(lambda: loads_of(srv, "/t/w"), 40, "the first page")[0]
        self.assertEqual(first["cookie"], "sid=abc123")
        return shell

    def wait_reload(self, srv, count, since):
        got = kvtest.wait_until(lambda: (lambda l: l if len(l) >= count else None)(loads_of(srv, "/t/w")),
                                10, f"load {count} of the start address")
        latest = got[count - 1]
        self.assertEqual(latest["cookie"], "")
        self.assertNotIn("cookie", srv.requests("/t/w")[count - 1]["headers"])
        # The watch ticks every 1.5 s; the reload itself takes a little more
        # (several seconds in the instrumented build on a busy machine).
        self.assertLess(latest["at"] / 1000.0 - since, 1.5 + 5.0)
        return latest

    def test_command_line_sign_out_clears_the_running_shell(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        shell = self.watched_shell(srv)
        store(record_text())
        out = self.run_shell(["--kolva-signout"], env=self.env)
        done = time.time()
        self.assertEqual(out.stdout_lines, ["shared sign-in: signed out (record removed)"])
        self.wait_reload(srv, 2, done)
        wait_watch_checks(self.env["KOLVA_SIGNIN_DIR"])  # the next two checks of the watch find nothing new
        self.assertEqual(log_lines(shell)[1:], [ELSEWHERE])
        self.assertEqual(len(loads_of(srv, "/t/w")), 2)

    def test_a_second_shell_signing_out_clears_the_first(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        first = self.watched_shell(srv)
        srv.page("t/other", kvtest.invoke_page([("kolva_signin_forget", {})], name="other"))
        srv.add_route(path="/t/other", file="t/other", times=1)
        srv.page("t/other-next", REPORT_LOAD)
        self.shell([BASE + "/t/other"], env=self.env)
        self.assertEqual(srv.wait_result_json("other", timeout=40), [{"ok": False}])
        self.wait_reload(srv, 2, time.time() - 0.3)
        self.assertEqual(log_lines(first)[1:], [ELSEWHERE])


    def test_focus_check_acts_without_the_watcher(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        shell = self.watched_shell(srv)
        main = kvtest.find_window(pid=shell.pid)
        other = subprocess.Popen(["xmessage", "-title", "elsewhere", "another window"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        away = kvtest.find_window(title="elsewhere")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(away)], check=True)
        kvtest.wait_until(lambda: kvtest.active_window() == away, 10, "main to lose the focus")
        # With the watcher stopped, only the focus listener can act.
        with HeldThread(watcher_thread(shell.pid)):
            write_marker(self.env["KOLVA_SIGNIN_DIR"], now_ms())
            since = time.time()
            subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], check=True)
            self.wait_reload(srv, 2, since)
            self.assertEqual(log_lines(shell)[1:], [ELSEWHERE])

    def test_watcher_ends_when_main_closes(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        srv.page("t/main", kvtest.step_page("main"))
        srv.page("other", kvtest.step_page("other"))
        shell = self.shell([BASE + "/t/main"], env=self.env)
        main = kvtest.PageSteps(srv, "main")
        self.assertEqual(main.call("kolva_app_ready", timeout=40), OK)
        watcher = watcher_thread(shell.pid)
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/other?ch=private-x"), "label": "private-x",
                                                         "title": "second"}), OK)
        second = kvtest.PageSteps(srv, "private-x")
        self.assertEqual(second.eval("return 1;"), {"ok": 1})
        main.send("kolva_window_ctl", {"op": "close"})
        kvtest.wait_until(lambda: not os.path.exists(f"/proc/{shell.pid}/task/{watcher}"), 10,
                          "the watcher thread to end")
        # The shell carries on with its other window.
        self.assertTrue(shell.alive())
        self.assertEqual(second.eval("return 2;"), {"ok": 2})
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: own sign-in (no-record)"])


if __name__ == "__main__":
    kvtest.main()
