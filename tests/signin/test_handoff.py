"""The start-up hand-off: what window "main" loads first, what is left in the
secret store, and the one log line."""
import json
import time
import urllib.parse

import kvtest
from kvtest import PANEL, PANEL_PATH
from signin_support import (ConnectProxy, REFRESH, ROTATED, SESSION, TICKET, USER, REPORT_LOAD, LockHolder,
                            api_requests, entry_items, item_attribute, lock_keyring, log_lines, now_ms,
                            peer_lookup, peer_store, record_text, refresh_route, signin_env, store, stored,
                            ticket_route, tool, wait_loads, wait_watch_checks, write_marker)

HANDOFF = ("https://app.kolva.example/api/sso/session?ticket=" + TICKET + "&next=" +
           urllib.parse.quote(PANEL.removeprefix("https://app.kolva.example"), safe=""))


class Handoff(kvtest.TestCase):
    def setUp(self):
        super().setUp()
        self.require_keyring()
        tool("delete")
        self.env = signin_env(self)

    def test_stored_record_signs_the_first_page_in_and_rotates_the_token(self):
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page("api/sso/session", REPORT_LOAD)
        store(record_text())
        # A sign-out from before this start is adopted, not acted on.
        write_marker(self.env["KOLVA_SIGNIN_DIR"], now_ms() - 1000)
        shell = self.shell(env=self.env)
        first = wait_loads(srv, 1)[0]
        self.assertEqual((first["href"], first["panel"]), (HANDOFF, PANEL))
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: shared session \u2192 ticket hand-off"])
        refresh, ticket = api_requests(srv)
        self.assertEqual((refresh["path"], json.loads(refresh["body"])), ("/api/auth/refresh", {"refreshToken": REFRESH}))
        self.assertEqual((ticket["path"], ticket["headers"].get("authorization"), json.loads(ticket["body"])),
                         ("/api/sso/ticket", "Bearer " + SESSION, {"panel": "ruvo-desktop"}))
        record = stored()
        self.assertEqual((record["v"], record["user_id"], record["refresh_token"]), (1, USER, ROTATED))
        self.assertGreater(record["updated_at"], now_ms() - 60000)
        wait_watch_checks(self.env["KOLVA_SIGNIN_DIR"])  # two checks of the watch
        self.assertNotIn("signed out elsewhere", "\n".join(shell.stderr_lines))
        self.assertEqual(len(wait_loads(srv, 1)), 1)

    def test_rotation_replaces_the_record_another_shell_filed(self):
        # Another of the maker's shells filed the record with its own client.
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page("api/sso/session", REPORT_LOAD)
        peer_store(record_text())
        (peer_item,), _ = entry_items()
        shell = self.shell(env=self.env)
        self.assertEqual(wait_loads(srv, 1)[0]["href"], HANDOFF)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: shared session \u2192 ticket hand-off"])
        # One item, still the other shell's, now holding the rotated token:
        # that shell reads it through its own client, never the revoked one.
        self.assertEqual(entry_items(), ([peer_item], []))
        self.assertEqual(item_attribute(peer_item, "application"), "peer-shell")
        self.assertEqual(peer_lookup()["refresh_token"], ROTATED)
        self.assertEqual(stored()["refresh_token"], ROTATED)

    def test_hand_off_through_an_https_proxy(self):
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page("api/sso/session", REPORT_LOAD)
        proxy = ConnectProxy(self.dir)
        self.addCleanup(proxy.stop)
        store(record_text())
        env = dict(self.env, https_proxy=ConnectProxy.ADDRESS, HTTPS_PROXY=None, no_proxy=None, NO_PROXY=None)
        shell = self.shell(env=env)
        self.assertEqual(wait_loads(srv, 1)[0]["href"], HANDOFF)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: shared session \u2192 ticket hand-off"])
        self.assertEqual([r["path"] for r in api_requests(srv)], ["/api/auth/refresh", "/api/sso/ticket"])
        # The sign-on calls went through the proxy (the engine's own requests
        # may too; the sign-in's tunnels carry its User-Agent).
        ours = [t for t in proxy.tunnels() if t["headers"].get("user-agent") == "KolvaDesktop-Signin/0.1.0"]
        self.assertTrue(ours, proxy.tunnels())
        self.assertEqual({t["target"] for t in ours}, {"app.kolva.example:443"})
        self.assertEqual(stored()["refresh_token"], ROTATED)

    def test_fallbacks_load_the_start_address(self):
        rotated = {"v": 1, "user_id": USER, "refresh_token": ROTATED}
        original = {"v": 1, "user_id": USER, "refresh_token": REFRESH}
        cases = [
            # name, routes, stored text, reason, api paths called, record afterwards
            ("no record", [refresh_route(), ticket_route()], None, "no-record", [], None),
            ("refresh refused", [refresh_route(401, {})], record_text(), "refused", ["/api/auth/refresh"], None),
            ("refresh failed", [refresh_route(500, {})], record_text(), "offline", ["/api/auth/refresh"], original),
            ("refresh malformed", [refresh_route(body={"token": SESSION})], record_text(), "offline",
             ["/api/auth/refresh"], original),
            ("rotated token invalid", [refresh_route(body={"token": SESSION, "refreshToken": "short"})],
             record_text(), "no-vault", ["/api/auth/refresh"], original),
            ("ticket refused", [refresh_route(), ticket_route(403, {})], record_text(), "refused",
             ["/api/auth/refresh", "/api/sso/ticket"], None),
            ("ticket failed", [refresh_route(), ticket_route(500, {})], record_text(), "offline",
             ["/api/auth/refresh", "/api/sso/ticket"], rotated),
            ("invalid stored text", [refresh_route()], record_text(v=2), "no-record", [], "keep"),
        ]
        for name, routes, text, reason, paths, after in cases:
            with self.subTest(name):
                srv = self.platform(routes=routes, name=name.replace(" ", "-"))
                srv.page(PANEL_PATH, REPORT_LOAD)
                tool("delete")
                if text is not None:
                    store(text)
                shell = self.shell(env=self.env)
                first = wait_loads(srv, 1)[0]
                self.assertEqual((first["href"], first["panel"]), (PANEL, PANEL))
                self.assertEqual(log_lines(shell), [f"[kolva-signin] start: own sign-in ({reason})"])
                self.assertEqual([r["path"] for r in api_requests(srv)], paths)
                got = stored()
                if after == "keep":
                    self.assertEqual(got["v"], 2)
                elif after is None:
                    self.assertIsNone(got)
                else:
                    self.assertEqual({k: got[k] for k in ("v", "user_id", "refresh_token")}, after)
                shell.stop()
                srv.stop()

    def test_refused_record_is_gone_at_the_next_start(self):
        srv = self.platform(routes=[refresh_route(401, {})])
        store(record_text())
        first = self.shell(env=self.env)
        first.wait_line(r"start: own sign-in \(refused\)", timeout=30)
        first.stop()
        second = self.shell(env=self.env)
        second.wait_line(r"start: own sign-in \(no-record\)", timeout=30)
        self.assertEqual(len(srv.requests("/api/auth/refresh")), 1)

    def test_unreachable_platform_falls_back_with_the_record_kept(self):
        store(record_text())  # nothing listens on the platform's address
        started = time.monotonic()
        shell = self.shell(env=self.env)
        shell.wait_line(r"start: own sign-in \(offline\)", timeout=30)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(stored()["refresh_token"], REFRESH)

    def test_locked_keyring_falls_back_with_no_vault_and_keeps_the_record(self):
        # No prompter runs here, so the unlock cannot be shown.
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page(PANEL_PATH, REPORT_LOAD)
        store(record_text())
        (item,), _ = entry_items()
        lock_keyring()
        self.addCleanup(tool, "unlock")
        shell = self.shell(env=self.env)
        self.assertEqual(wait_loads(srv, 1)[0]["href"], PANEL)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: own sign-in (no-vault)"])
        self.assertEqual(api_requests(srv), [])
        self.assertEqual(entry_items(), ([], [item]))
        tool("unlock")
        self.assertEqual(stored()["refresh_token"], REFRESH)

    def test_lock_held_by_another_process_is_busy(self):
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page(PANEL_PATH, REPORT_LOAD)
        store(record_text())
        holder = LockHolder(self.env["KOLVA_SIGNIN_DIR"], 10000)
        self.addCleanup(holder.stop)
        shell = self.shell(env=self.env)
        first = wait_loads(srv, 1)[0]
        self.assertEqual(first["href"], PANEL)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: own sign-in (busy)"])
        self.assertEqual(api_requests(srv), [])
        self.assertEqual(stored()["refresh_token"], REFRESH)

    def test_switched_off_loads_the_start_address_and_watches_nothing(self):
        srv = self.platform(routes=[refresh_route(), ticket_route()])
        srv.page(PANEL_PATH, REPORT_LOAD)
        store(record_text())
        shell = self.shell(env=dict(self.env, KOLVA_SHARED_SIGNIN=" 0 "))
        first = wait_loads(srv, 1)[0]
        self.assertEqual(first["href"], PANEL)
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: off"])
        write_marker(self.env["KOLVA_SIGNIN_DIR"], now_ms() + 5000)
        # A shell with the sign-in on, started after the marker: every check
        # of its watch comes later than a watch of the switched-off shell
        # would have looked. Another holder of the device lock keeps its
        # start off the record and the network; its first page is not the
        # panel, which reports its loads.
        srv.page("t/peer", "<!doctype html><title>peer</title>")
        holder = LockHolder(self.env["KOLVA_SIGNIN_DIR"], 10000)
        self.addCleanup(holder.stop)
        peer = self.shell(["https://app.kolva.example/t/peer"], env=self.env)
        peer.wait_line(r"start: own sign-in \(busy\)", stream="stderr", timeout=30)
        wait_watch_checks(self.env["KOLVA_SIGNIN_DIR"])  # two checks of the peer's watch
        self.assertEqual(log_lines(peer), ["[kolva-signin] start: own sign-in (busy)"])
        self.assertEqual(log_lines(shell), ["[kolva-signin] start: off"])
        self.assertEqual(len(wait_loads(srv, 1)), 1)
        self.assertEqual(api_requests(srv), [])
        self.assertEqual(stored()["refresh_token"], REFRESH)


if __name__ == "__main__":
    kvtest.main()
