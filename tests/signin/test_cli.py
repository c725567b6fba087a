"""The command-line modes: state and sign-out without a window."""
import json
import os
import time

import kvtest

from signin_support import (LOGOUT_ROUTE, REFRESH, LockHolder, Prompter, api_requests, entry_items, lock_keyring,
                            marker, mtime_ns, record_text, signin_env, store, stored, tool)

NO_DISPLAY = {"DISPLAY": None, "WAYLAND_DISPLAY": None}


class CommandLine(kvtest.TestCase):
    def setUp(self):
        super().setUp()
        self.require_keyring()
        tool("delete")
        self.env = dict(signin_env(self), **NO_DISPLAY)
        self.signin = self.env["KOLVA_SIGNIN_DIR"]

    def cli(self, *args, env=None):
        return self.run_shell(list(args), env=dict(self.env, **(env or {})), timeout=30)

    def test_state_flag_wins_in_either_order(self):
        store(record_text())
        for args in (["--kolva-signout", "--kolva-signin-state"], ["--kolva-signin-state", "--kolva-signout"]):
            with self.subTest(args=args):
                r = self.cli(*args)
                self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines), (0, ["shared sign-in: signed in"], []))
        self.assertEqual(stored()["refresh_token"], REFRESH)
        self.assertIsNone(marker(self.signin))

    def test_state_reads_the_store_while_switched_off(self):
        cases = [("valid record", record_text(), "signed in"),
                 ("version 2", record_text(v=2), "signed out"),
                 ("short token", record_text(token="x" * 15), "signed out"),
                 ("no record", None, "signed out")]
        for name, text, want in cases:
            with self.subTest(name):
                tool("delete")
                if text is not None:
                    store(text)
                r = self.cli("--kolva-signin-state", env={"KOLVA_SHARED_SIGNIN": "0"})
                self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines), (0, ["shared sign-in: " + want], []))

    def test_flags_match_only_whole_arguments(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        store(record_text())
        sh = self.shell(["--kolva-signout=1", "x--kolva-signin-state"], env={"KOLVA_SIGNIN_DIR": self.signin})
        sh.wait_line(r"start: shared session|start: own sign-in", stream="stderr", timeout=30)
        self.assertTrue(sh.alive())
        self.assertEqual(srv.requests("/api/auth/logout"), [])

    def test_sign_out_removes_the_record_and_moves_the_marker(self):
        srv = self.platform(routes=[LOGOUT_ROUTE])
        store(record_text())
        r = self.cli("--kolva-signout")
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines),
                         (0, ["shared sign-in: signed out (record removed)"], []))
        self.assertIsNone(stored())
        logout = srv.requests("/api/auth/logout")
        self.assertEqual([json.loads(x["body"]) for x in logout], [{"everywhere": True, "refreshToken": REFRESH}])
        first = int(marker(self.signin))
        r = self.cli("--kolva-signout")
        self.assertEqual((r.returncode, r.stdout_lines), (0, ["shared sign-in: signed out (no record)"]))
        self.assertGreater(int(marker(self.signin)), first)
        self.assertEqual(len(srv.requests("/api/auth/logout")), 1)

    def test_sign_out_of_an_invalid_secret_deletes_it(self):
        store("not a record")
        r = self.cli("--kolva-signout")
        self.assertEqual((r.returncode, r.stdout_lines), (0, ["shared sign-in: signed out (no record)"]))
        self.assertIsNone(stored())

    def test_sign_out_with_the_platform_unreachable_still_succeeds(self):
        store(record_text())  # no server listens
        r = self.cli("--kolva-signout")
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines),
                         (0, ["shared sign-in: signed out (record removed)"], []))
        self.assertIsNone(stored())
        self.assertIsNotNone(marker(self.signin))

    def test_sign_out_while_another_process_holds_the_lock_is_busy(self):
        store(record_text())
        holder = LockHolder(self.signin, 8000)
        self.addCleanup(holder.stop)
        r = self.cli("--kolva-signout")
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines),
                         (2, [], ["shared sign-in: sign-out failed (busy)"]))
        self.assertEqual(stored()["refresh_token"], REFRESH)
        self.assertIsNone(marker(self.signin))


class LockedKeyring(kvtest.TestCase):
    """The login keyring locked after the record was stored, as after a
    screen lock or a fresh login without auto-unlock."""

    def setUp(self):
        super().setUp()
        self.require_keyring()
        self.addCleanup(tool, "unlock")
        tool("delete")
        self.env = dict(signin_env(self), **NO_DISPLAY)
        self.signin = self.env["KOLVA_SIGNIN_DIR"]
        self.srv = self.platform(routes=[LOGOUT_ROUTE])
        store(record_text())
        (self.item,), _ = entry_items()
        lock_keyring()

    def assert_failed_and_kept(self, r):
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines),
                         (2, [], ["shared sign-in: sign-out failed (no-vault)"]))
        self.assertEqual(entry_items(), ([], [self.item]))
        self.assertEqual(api_requests(self.srv), [])
        self.assertIsNone(marker(self.signin))

    def test_unlock_that_cannot_be_shown_fails_the_sign_out(self):
        # No prompter runs on this desktop, so the unlock cannot be shown.
        self.assert_failed_and_kept(self.run_shell(["--kolva-signout"], env=self.env))
        r = self.run_shell(["--kolva-signin-state"], env=self.env)
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines), (0, ["shared sign-in: signed out"], []))

    def test_dismissed_unlock_prompt_fails_the_sign_out(self):
        prompter = Prompter(self.dir)
        self.addCleanup(prompter.stop)
        sh = self.shell(["--kolva-signout"], env=self.env)
        prompter.dismiss(prompter.wait_dialog())
        rc = sh.wait(30)
        self.assert_failed_and_kept(kvtest.Finished(rc, sh.stdout_lines, sh.stderr_lines))

    def test_unlock_prompt_waits_for_a_slow_user_with_the_lock_kept_fresh(self):
        prompter = Prompter(self.dir)
        self.addCleanup(prompter.stop)
        lock = os.path.join(self.signin, "device.lock")
        sh = self.shell(["--kolva-signout"], env=self.env)
        window = prompter.wait_dialog()
        shown = time.monotonic()
        first = mtime_ns(lock)
        self.assertIsNotNone(first)
        kvtest.wait_until(lambda: (mtime_ns(lock) or 0) > first, 15, "the holder to touch its lock")
        # The user takes longer than any single call may (25 s): the prompt
        # stays, the shell waits, and other shells never see a stale lock.
        kvtest.wait_until(lambda: time.monotonic() - shown > 27 or not sh.alive() or not prompter.dialog_shown(),
                          40, "a slow user", interval=0.5)
        self.assertTrue(sh.alive() and prompter.dialog_shown())
        self.assertLess(time.time() - mtime_ns(lock) / 1e9, 20)
        prompter.answer(window)
        self.assertEqual(sh.wait(30), 0)
        self.assertEqual((sh.stdout_lines, sh.stderr_lines), (["shared sign-in: signed out (record removed)"], []))
        self.assertEqual([json.loads(x["body"]) for x in self.srv.requests("/api/auth/logout")],
                         [{"everywhere": True, "refreshToken": REFRESH}])
        self.assertEqual(entry_items(), ([], []))
        self.assertIsNotNone(marker(self.signin))
        self.assertFalse(os.path.exists(lock))


class NoSecretService(kvtest.TestCase):
    def test_state_is_signed_out_and_sign_out_fails_with_no_vault(self):
        env = dict(signin_env(self), **NO_DISPLAY)
        r = self.run_shell(["--kolva-signin-state"], env=env)
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines), (0, ["shared sign-in: signed out"], []))
        r = self.run_shell(["--kolva-signout"], env=env)
        self.assertEqual((r.returncode, r.stdout_lines, r.stderr_lines),
                         (2, [], ["shared sign-in: sign-out failed (no-vault)"]))
        self.assertIsNone(marker(env["KOLVA_SIGNIN_DIR"]))


if __name__ == "__main__":
    kvtest.main()
