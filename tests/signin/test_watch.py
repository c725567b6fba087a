"""A sign-out made elsewhere reaches a running shell: its website data is
cleared and its start address loaded again."""
import time

import kvtest
from signin_support import LOGOUT_ROUTE, REPORT_LOAD, log_lines, loads, record_text, signin_env, store, tool

BASE = "https://app.kolva.example"
COOKIE = {"Set-Cookie": "sid=abc123; Secure; Path=/"}
ELSEWHERE = "[kolva-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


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
        # The watch ticks every 1.5 s; the reload itself takes a little more.
        self.assertLess(latest["at"] / 1000.0 - since, 1.5 + 1.0)
        return latest

    def test_command_line_sign_out_clears_the_running_shell(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        shell = self.watched_shell(srv)
        store(record_text())
        out = self.run_shell(["--kolva-signout"], env=self.env)
        done = time.time()
        self.assertEqual(out.stdout_lines, ["shared sign-in: signed out (record removed)"])
        self.wait_reload(srv, 2, done)
        time.sleep(3.2)  # the next ticks find nothing new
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


if __name__ == "__main__":
    kvtest.main()
