"""The sign-in commands as the panel's page sees them, and what they leave behind."""
import json

import kvtest
from kvtest import PANEL, PANEL_PATH
from signin_support import (REFRESH, REPORT_LOAD, LOGOUT_ROUTE, LockHolder, Prompter, api_requests, entry_items,
                            lock_keyring, log_lines, loads, record_text, session_route, signin_env, store, stored,
                            ticket_route, tool, wait_loads, wait_watch_checks, write_marker)

BASE = "https://app.kolva.example"
COOKIE = {"Set-Cookie": "sid=abc123; Secure; Path=/"}


def first_then_report(srv, path, page_html, headers=None):
    """path answers page_html once (with headers), then REPORT_LOAD."""
    name = path.strip("/").replace("/", "-") + ".html"
    srv.page(name, page_html)
    srv.page(path, REPORT_LOAD)
    route = {"path": path, "file": name, "times": 1}
    if headers:
        route["headers"] = headers
    srv.add_route(**route)


def panel_after_report(srv, name):
    """Serves the panel only once the page has reported result `name`.

    Forget-here answers the page and then reloads it; the page's report of that
    answer must not race the reload, so the reload waits for it."""
    srv.page(PANEL_PATH, REPORT_LOAD)
    srv.add_route(path="/" + PANEL_PATH, file=PANEL_PATH, after_result=name)


def sso_calls(srv):
    """The calls of the commands, without the start-up hand-off's refresh."""
    return [r for r in api_requests(srv) if r["path"] != "/api/auth/refresh"]


def signin_lines(shell):
    return [l for l in log_lines(shell) if not l.startswith("[kolva-signin] start:")]


class SigninCommands(kvtest.TestCase):
    def setUp(self):
        super().setUp()
        self.require_keyring()
        tool("delete")
        self.env = signin_env(self)

    def test_state_and_forget_then_the_watch_clears_the_page(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        first_then_report(srv, "/t/cmds", kvtest.invoke_page(
            [("kolva_signin_state", {}), ("kolva_signin_forget", {}), ("kolva_signin_state", {}),
             ("kolva_signin_forget", {})], name="cmds", before_js="if (!document.cookie) throw 'no cookie';"),
            headers=COOKIE)
        store(record_text())
        shell = self.shell([BASE + "/t/cmds"], env=self.env)
        self.assertEqual(srv.wait_result_json("cmds", timeout=40),
                         [{"ok": {"signed_in": True}}, {"ok": True}, {"ok": {"signed_in": False}}, {"ok": False}])
        self.assertIsNone(stored())
        # The command leaves the marker to the watch, which reloads the start address without the cookie.
        reload = wait_loads(srv, 1, timeout=10)[0]
        self.assertEqual((reload["href"], reload["cookie"]), (BASE + "/t/cmds", ""))
        self.assertNotIn("cookie", srv.requests("/t/cmds")[-1]["headers"])
        shell.wait_line(r"signed out elsewhere", stream="stderr")
        lines = signin_lines(shell)
        self.assertEqual(lines[:2], ["[kolva-signin] forget: record removed", "[kolva-signin] forget: no record"])
        self.assertGreaterEqual(lines.count(
            "[kolva-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"), 1)
        self.assertEqual(len(srv.requests("/api/auth/logout")), 1)

    def test_mint_and_share_answers(self):
        long_user = {"user": {"id": "u" * 65}, "token": "t", "refreshToken": "minted-refresh-token-01"}
        srv = self.platform(routes=[
            ticket_route(401, {}, times=1), ticket_route(),
            session_route(500, {}, times=1), session_route(body={"token": "t", "refreshToken": "r" * 20}, times=1),
            session_route(body=long_user, times=1), session_route()])
        fails = [("kolva_signin_mint", {"access": "acc"})] * 4 + [
            ("kolva_signin_mint", {"access": " \t\n "}), ("kolva_signin_share", {"ticket": "  "}),
            ("kolva_signin_share", {}), ("kolva_signin_mint", {"access": 5}),
            # Unicode white space (no-break, ideographic, separators) is blank too.
            ("kolva_signin_mint", {"access": "\u00a0\u3000\u2029"}), ("kolva_signin_share", {"ticket": "\u205f\u2028 "})]
        srv.page("t/fails", kvtest.invoke_page(fails, name="fails"))
        srv.page("t/ok", kvtest.invoke_page([("kolva_signin_mint", {"access": " acc-token "}),
                                             ("kolva_signin_share", {"ticket": "tkt-0123456789abcd"})], name="ok"))
        store(record_text())
        shell = self.shell([BASE + "/t/fails"], env=self.env)
        got = srv.wait_result_json("fails", timeout=40)
        self.assertEqual(got[:6], [{"err": "refused"}, {"err": "unavailable"}, {"err": "bad-reply"},
                                   {"err": "no-vault"}, {"err": "bad-token"}, {"err": "bad-ticket"}])
        self.assertTrue(got[6]["err"].startswith("invalid args `ticket` for command `kolva_signin_share`"), got[6])
        self.assertTrue(got[7]["err"].startswith("invalid args `access` for command `kolva_signin_mint`"), got[7])
        self.assertEqual(got[8:], [{"err": "bad-token"}, {"err": "bad-ticket"}])
        self.assertEqual(stored()["refresh_token"], REFRESH)  # failures leave the record alone
        self.assertEqual([r["path"] for r in sso_calls(srv)],
                         ["/api/sso/ticket"] + ["/api/sso/ticket", "/api/sso/client-session"] * 3)
        self.assertEqual(signin_lines(shell), ["[kolva-signin] mint: " + t for t in
                                               ("refused", "unavailable", "bad-reply", "no-vault", "bad-token")]
                         + ["[kolva-signin] adopt: bad-ticket", "[kolva-signin] mint: bad-token",
                            "[kolva-signin] adopt: bad-ticket"])

        shell.stop()
        shell = self.shell([BASE + "/t/ok"], env=self.env)
        self.assertEqual(srv.wait_result_json("ok", timeout=40), [{"ok": True}, {"ok": True}])
        calls = sso_calls(srv)[7:]
        self.assertEqual([r["path"] for r in calls], ["/api/sso/ticket", "/api/sso/client-session", "/api/sso/client-session"])
        self.assertEqual(calls[0]["headers"]["authorization"], "Bearer  acc-token ")
        self.assertEqual(json.loads(calls[1]["body"]), {"ticket": "ticket-0123456789abcdef"})
        self.assertEqual(json.loads(calls[2]["body"]), {"ticket": "tkt-0123456789abcd"})
        record = stored()
        self.assertEqual((record["v"], record["user_id"], record["refresh_token"]),
                         (1, "minted_user", "minted-refresh-token-01"))
        self.assertEqual(signin_lines(shell), ["[kolva-signin] mint: shared record written",
                                               "[kolva-signin] adopt: shared record written"])

    def test_switched_off(self):
        srv = self.platform(routes=[ticket_route(), session_route(), LOGOUT_ROUTE])
        srv.page("t/off", kvtest.invoke_page(
            [("kolva_signin_state", {}), ("kolva_signin_mint", {"access": "a"}), ("kolva_signin_share", {"ticket": "b"}),
             ("kolva_signin_forget", {}), ("kolva_signin_forget_here", {})], name="off"))
        panel_after_report(srv, "off")
        store(record_text())
        shell = self.shell([BASE + "/t/off"], env=dict(self.env, KOLVA_SHARED_SIGNIN="0"))
        self.assertEqual(srv.wait_result_json("off", timeout=40),
                         [{"ok": {"signed_in": False}}, {"ok": False}, {"ok": False}, {"ok": False}, {"ok": False}])
        # Forget-here still clears and loads the built-in panel address, not the start address.
        self.assertEqual(wait_loads(srv, 1)[0]["href"], PANEL)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: off",
                                            "[kolva-signin] forget: this app clears its cookies now"])
        self.assertEqual(api_requests(srv), [])
        self.assertEqual(stored()["refresh_token"], REFRESH)

    def test_not_the_own_page_is_refused(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        srv.page("t/away", '<!doctype html><script>location.href = "https://studio.kolva.example/t/there";</script>')
        calls = [("kolva_signin_state", {}), ("kolva_signin_mint", {"access": "a"}),
                 ("kolva_signin_share", {"ticket": "b"}), ("kolva_signin_forget_here", {}), ("kolva_signin_forget", {})]
        srv.page("t/there", kvtest.invoke_page(calls, name="there"))
        store(record_text())
        shell = self.shell([BASE + "/t/away"], env=self.env)
        self.assertEqual(srv.wait_result_json("there", timeout=40),
                         [{"err": "no"}] * 4 + [{"ok": True}])
        self.assertEqual(signin_lines(shell)[:1], ["[kolva-signin] forget: record removed"])

    def test_lock_held_by_another_process_is_busy(self):
        srv = self.platform(routes=[ticket_route(), session_route()])
        first_then_report(srv, "/t/busy", kvtest.invoke_page(
            [("kolva_signin_mint", {"access": "a"}), ("kolva_signin_share", {"ticket": "b"}),
             ("kolva_signin_forget_here", {})], name="busy"), headers=COOKIE)
        srv.page(PANEL_PATH, REPORT_LOAD)
        store(record_text())
        holder = LockHolder(self.env["KOLVA_SIGNIN_DIR"], 20000)
        self.addCleanup(holder.stop)
        # An old sign-out, so that the watch has a marker to look at.
        write_marker(self.env["KOLVA_SIGNIN_DIR"], 1)
        shell = self.shell([BASE + "/t/busy"], env=self.env)
        self.assertEqual(srv.wait_result_json("busy", timeout=40), [{"err": "busy"}] * 3)
        shell.wait_line(r"forget: busy", stream="stderr")
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: own sign-in (busy)", "[kolva-signin] mint: busy",
                                            "[kolva-signin] adopt: busy", "[kolva-signin] forget: busy"])
        wait_watch_checks(self.env["KOLVA_SIGNIN_DIR"])  # two checks of the watch: no sign-out to act on
        self.assertEqual(loads(srv), [])  # forget-here left the page as it was, and wrote no marker
        self.assertEqual(len(log_lines(shell)), 4)
        self.assertEqual(api_requests(srv), [])
        self.assertEqual(stored()["refresh_token"], REFRESH)

    def test_a_window_command_answers_while_sign_in_flows_wait(self):
        # Another process holds the device lock, so every flow waits for it;
        # more flows than the runtime has workers, then a window command.
        srv = self.platform(routes=[ticket_route(), session_route()])
        srv.page("t/stall", kvtest.invoke_page([], name="unused", before_js="""
  const ipc = window.__KOLVA_IPC__;
  const order = [];
  const settle = (name, p) => p.then((v) => order.push([name, {ok: v}]), (e) => order.push([name, {err: String(e)}]));
  const flows = [];
  for (let i = 0; i < 3; i++) {
    flows.push(settle("mint", ipc.invoke("kolva_signin_mint", {access: "a"})));
    flows.push(settle("share", ipc.invoke("kolva_signin_share", {ticket: "b"})));
  }
  await settle("window", ipc.invoke("kolva_window_ctl", {op: "front"}));
  await Promise.all(flows);
  await fetch("/__result/stall", {method: "POST", body: JSON.stringify(order)});
"""))
        store(record_text())
        holder = LockHolder(self.env["KOLVA_SIGNIN_DIR"], 30000)
        self.addCleanup(holder.stop)
        self.shell([BASE + "/t/stall"], env=self.env)
        order = srv.wait_result_json("stall", timeout=60)
        self.assertEqual(order[0], ["window", {"ok": None}])
        self.assertEqual(sorted(name for name, _ in order[1:]), ["mint"] * 3 + ["share"] * 3)
        self.assertEqual([answer for _, answer in order[1:]], [{"err": "busy"}] * 6)

    def test_forget_here_clears_and_loads_the_panel_once(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        srv.page("t/here", kvtest.invoke_page([("kolva_signin_forget_here", {})], name="here",
                                              before_js="if (!document.cookie) throw 'no cookie';"))
        srv.add_route(path="/t/here", file="t/here", headers=COOKIE)
        panel_after_report(srv, "here")
        store(record_text())
        shell = self.shell([BASE + "/t/here"], env=self.env)
        self.assertEqual(srv.wait_result_json("here", timeout=40), [{"ok": True}])
        landed = wait_loads(srv, 1)[0]
        self.assertEqual((landed["href"], landed["cookie"]), (PANEL, ""))
        self.assertIsNone(stored())
        wait_watch_checks(self.env["KOLVA_SIGNIN_DIR"])  # two checks of the watch: it has nothing new to act on
        self.assertEqual(signin_lines(shell), ["[kolva-signin] forget: record removed",
                                               "[kolva-signin] forget: this app clears its cookies now"])
        self.assertEqual(len(loads(srv)), 1)


# Starts the state query and leaves it running; its answer lands in
# window.stateAnswer.
START_STATE_QUERY = """
window.stateAnswer = null;
window.stateQuery = window.__KOLVA_IPC__.invoke("kolva_signin_state", {}).then(
    (v) => { window.stateAnswer = {ok: v}; }, (e) => { window.stateAnswer = {err: String(e)}; });
return null;
"""


class LockedKeyring(kvtest.TestCase):
    """The login keyring locked after the record was stored: the state query
    waits for the desktop's unlock prompt, and the window does not."""

    def setUp(self):
        super().setUp()
        self.require_keyring()
        self.addCleanup(tool, "unlock")
        tool("delete")
        store(record_text())

    def test_the_window_answers_while_the_state_query_waits_for_the_unlock(self):
        cases = [("dismissed", Prompter.dismiss, False), ("unlocked", Prompter.answer, True)]
        for name, respond, signed_in in cases:
            with self.subTest(name):
                tool("unlock")
                (item,), _ = entry_items()
                lock_keyring()
                # No prompter yet: the start-up hand-off cannot show the unlock and falls back.
                srv = self.platform(name=name)
                srv.page(PANEL_PATH, kvtest.step_page())
                shell = self.shell(env=signin_env(self))
                steps = kvtest.PageSteps(srv)
                shell.wait_line(r"start: own sign-in \(no-vault\)", stream="stderr", timeout=30)
                prompter = Prompter(self.dir)
                try:
                    self.assertEqual(steps.eval(START_STATE_QUERY, timeout=60), {"ok": None})
                    dialog = prompter.wait_dialog()
                    # The query waits on the prompt; other calls of the page are answered meanwhile.
                    self.assertEqual(steps.call("plugin:app|version"), {"ok": "1.0.0"})
                    self.assertEqual(steps.eval("return window.stateAnswer;"), {"ok": None})
                    self.assertTrue(prompter.dialog_shown())
                    respond(prompter, dialog)
                    self.assertEqual(steps.eval("await window.stateQuery; return window.stateAnswer;"),
                                     {"ok": {"ok": {"signed_in": signed_in}}})
                finally:
                    prompter.stop()
                # A dismissed prompt leaves the keyring locked; the record is kept either way.
                self.assertEqual(entry_items(), ([item], []) if signed_in else ([], [item]))
                tool("unlock")
                self.assertEqual(stored()["refresh_token"], REFRESH)
                self.assertEqual(signin_lines(shell), [])
                shell.stop()
                srv.stop()


if __name__ == "__main__":
    kvtest.main()
