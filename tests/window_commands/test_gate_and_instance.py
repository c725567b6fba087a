"""kolva_gate_open, kolva_gate_show, kolva_app_ready (only the panel's own page
in window "main") and kolva_open_app_window (a second shell process on an
address of the panel's host)."""
import os
import time

import kvtest

from kvtest import MAIN_TITLE, PANEL, PageSteps

OK = {"ok": None}
GATE_REFUSED = {"err": "gate: not the application's own page"}
READY_REFUSED = {"err": "ready: not the application's own page"}

# The second instance's page reports the address it was started with (the
# shell hands its start address to the page as __KV_PANEL_URL, as typed).
INSTANCE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>instance</title></head><body><script>
fetch("/__result/instance-" + new URLSearchParams(location.search).get("n"), {method: "POST",
      body: JSON.stringify({panel: window.__KV_PANEL_URL, href: location.href})});
</script></body></html>"""


def shell_children(pid, binary):
    """Command lines of the processes that this process started from the shell's binary."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid != pid or os.path.realpath(f"/proc/{entry}/exe") != os.path.realpath(binary):
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found.append([a.decode() for a in f.read().split(b"\0")[:-1]])
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile
    return found


class Gate(kvtest.TestCase):
    def test_only_main_on_the_panels_https_page(self):
        srv, shell, _, main = self.start()
        for command in ["kolva_gate_open", "kolva_gate_show", "kolva_app_ready"]:
            with self.subTest(window="main", command=command):
                self.assertEqual(main.call(command), OK)

        # A private- window on the same page is not the own page.
        self.assertEqual(main.call("kolva_open_window", {"url": PANEL + "#ch=px", "label": "private-x",
                                                          "title": "private"}), OK)
        px = PageSteps(srv, "px")
        self.assertEqual(px.eval("return location.href;"), {"ok": PANEL + "#ch=px"})
        for command, answer in [("kolva_gate_open", GATE_REFUSED), ("kolva_gate_show", GATE_REFUSED),
                                ("kolva_app_ready", READY_REFUSED)]:
            with self.subTest(window="private-x", command=command):
                self.assertEqual(px.call(command), answer)

        # "main" after it went to another host of the platform's domain.
        main.send("__eval", "location.href = 'https://x.kolva.example/app/plotweaver?ch=away';"
                            " await new Promise(() => {});")
        away = PageSteps(srv, "away")
        self.assertEqual(away.eval("return location.host;"), {"ok": "x.kolva.example"})
        for command, answer in [("kolva_gate_open", GATE_REFUSED), ("kolva_gate_show", GATE_REFUSED),
                                ("kolva_app_ready", READY_REFUSED)]:
            with self.subTest(window="main away", command=command):
                self.assertEqual(away.call(command), answer)


class AppInstance(kvtest.TestCase):
    def start(self):
        srv, shell, _, main = super().start(pages={"app/instance": INSTANCE_PAGE})
        return srv, shell, main

    def test_accepted_addresses_reach_the_new_instance_normalised(self):
        srv, shell, main = self.start()
        binary = os.environ["KV_SHELL_BIN"]
        rows = [
            ("upper", "https://APP.KOLVA.EXAMPLE/app/instance?n=upper",
             "https://app.kolva.example/app/instance?n=upper"),
            ("frag", "https://app.kolva.example/app/instance?n=frag#part",
             "https://app.kolva.example/app/instance?n=frag#part"),
            ("scheme", "HTTPS://app.kolva.example:443/app/./x/../instance?n=scheme",
             "https://app.kolva.example/app/instance?n=scheme"),
        ]
        for name, url, passed in rows:
            with self.subTest(url=url):
                self.assertEqual(main.call("kolva_open_app_window", {"url": url}), OK)
                # The child's own argument list, then what its window shows.
                kvtest.wait_until(lambda: [passed] in [c[1:] for c in shell_children(shell.pid, binary)],
                                  10, f"a child started with {passed}")
                got = srv.wait_result_json("instance-" + name, timeout=30)
                self.assertEqual(got, {"panel": passed, "href": passed})
        self.assertEqual(len(shell_children(shell.pid, binary)), len(rows))

    def test_refused_addresses_start_nothing(self):
        srv, shell, main = self.start()
        binary = os.environ["KV_SHELL_BIN"]
        rows = [
            ("http://app.kolva.example/app/instance?n=http", "foreign host refused"),
            ("https://studio.kolva.example/app/instance", "foreign host refused"),
            ("https://elsewhere.example/", "foreign host refused"),
            ("wss://app.kolva.example/", "foreign host refused"),
            ("not an address", "bad address"),
            ("", "bad address"),
        ]
        for url, err in rows:
            with self.subTest(url=url):
                self.assertEqual(main.call("kolva_open_app_window", {"url": url}), {"err": err})
        self.assertEqual(main.call("kolva_open_app_window", {}), {
            "err": "invalid args `url` for command `kolva_open_app_window`: "
                   "command kolva_open_app_window missing required key url"})
        # One call let through after them: once its instance shows its page,
        # an instance started by any earlier call would be running too.
        after = "https://app.kolva.example/app/instance?n=after"
        self.assertEqual(main.call("kolva_open_app_window", {"url": after}), OK)
        self.assertEqual(srv.wait_result_json("instance-after", timeout=30), {"panel": after, "href": after})
        self.assertEqual([c[1:] for c in shell_children(shell.pid, binary)], [[after]])
        self.assertEqual([r["query"] for r in srv.requests("/app/instance")], ["n=after"])

    def test_two_quick_calls_start_two_processes(self):
        srv, shell, main = self.start()
        binary = os.environ["KV_SHELL_BIN"]
        both = main.eval("""
            const url = "https://app.kolva.example/app/instance?n=";
            return await Promise.all([window.__KOLVA_IPC__.invoke("kolva_open_app_window", {url: url + "one"}),
                                      window.__KOLVA_IPC__.invoke("kolva_open_app_window", {url: url + "two"})]);""")
        self.assertEqual(both, {"ok": [None, None]})
        for n in ["one", "two"]:
            url = "https://app.kolva.example/app/instance?n=" + n
            self.assertEqual(srv.wait_result_json("instance-" + n, timeout=30), {"panel": url, "href": url})
        children = shell_children(shell.pid, binary)
        self.assertEqual(sorted(c[1:] for c in children),
                         [["https://app.kolva.example/app/instance?n=one"],
                          ["https://app.kolva.example/app/instance?n=two"]])
        # Each has a window of its own.
        kvtest.wait_until(lambda: len([w for w in kvtest.list_windows()
                                       if kvtest.window_title(w) == MAIN_TITLE]) == 3, 10, "three windows")


if __name__ == "__main__":
    kvtest.main()
