"""The start-up hand-off against its floor: the same process times the
shell's hand-off and, alternating with it, just one secret-store read and the
two sign-on calls over TLS to the stand-in platform on loopback."""
import os
import statistics
import subprocess

import kvbench
import kvtest
from signin_support import record_text, refresh_route, signin_env, store, ticket_route, tool


class Handoff(kvtest.TestCase):
    def test_handoff_against_its_floor(self):
        self.require_keyring()
        runs = 21 if kvbench.full() else 2
        self.platform(routes=[refresh_route(), ticket_route()])
        tool("delete")
        store(record_text())
        env = dict(os.environ)
        env.update(signin_env(self))
        done = subprocess.run([os.environ["KV_HANDOFF_BENCH"], str(runs), kvtest.PANEL], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)
        times = {"ours": [], "floor": []}
        for line in done.stdout.splitlines():
            name, us = line.split()
            times[name].append(int(us) / 1000)
        # The first pair meets cold caches (the store's session, the TLS
        # library): it is left out when there are more.
        for name in times:
            self.assertEqual(len(times[name]), runs)
            if runs > 2:
                times[name] = times[name][1:]
        ours = statistics.median(times["ours"])
        floor = statistics.median(times["floor"])
        n = len(times["ours"])
        print()  # the rows start a line of their own, after the test runner's name
        kvbench.ratio_row(f"start-up hand-off (median of {n})", f"{ours:.1f} ms", ours,
                          f"{floor:.1f} ms, 2 sign-on calls + 1 secret read", floor, 1.2)


if __name__ == "__main__":
    kvtest.main()
