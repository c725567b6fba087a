"""kolva_open_window: which addresses open a window, the window a user then
sees (size, title, focus), labels, and what the new window's pages get."""

import kvtest

from kvtest import PANEL, PageSteps
from windowtest import settle, size_is

OK = {"ok": None}
REFUSED = {"err": "kolva_open_window: foreign host refused"}
PERSIAN_NAME = "\u06a9\u0648\u0644\u0648\u0627"
ABSENT = object()


class OpenWindow(kvtest.TestCase):
    def start(self):
        return super().start(pages={"other": kvtest.step_page("other")})

    def test_addresses_on_the_panels_host_only(self):
        srv, shell, main_w, main = self.start()
        alt = self.platform(port=8443, name="alt")
        srv.page("deep/path", "<title>deep</title>")
        alt.page("alt", "<title>alt</title>")
        accepted = [
            ("port", alt.url("/alt?x=1"), alt, "/alt"),
            ("path", srv.url("/deep/path"), srv, "/deep/path"),
            ("query", srv.url("/deep/path?q=2&r=%20"), srv, "/deep/path"),
            ("case", "HTTPS://APP.Kolva.EXAMPLE/deep/path?upper", srv, "/deep/path"),
            ("fragment", srv.url("/deep/path?frag#part"), srv, "/deep/path"),
        ]
        for name, url, server, path in accepted:
            with self.subTest(url=url):
                before = len(server.requests(path))
                title = "accepted-" + name
                self.assertEqual(main.call("kolva_open_window", {"url": url, "label": "private-" + name,
                                                                 "title": title}), OK)
                kvtest.find_window(title=title, pid=shell.pid)
                kvtest.wait_until(lambda: len(server.requests(path)) > before, 10, "the page requested")
        refused = [
            ("http://app.kolva.example/deep/path", REFUSED),
            ("HTTP://APP.KOLVA.EXAMPLE/", REFUSED),
            ("wss://app.kolva.example/", REFUSED),
            ("https://elsewhere.example/", REFUSED),
            ("https://studio.kolva.example/", REFUSED),
            ("https://kolva.example/", REFUSED),
            ("https://evilkolva.example/", REFUSED),
            ("https://app.kolva.example.elsewhere.example/", REFUSED),
            ("file:///etc/passwd", REFUSED),
            ("not an address", {"err": "kolva_open_window: bad address"}),
            ("https://", {"err": "kolva_open_window: bad address"}),
        ]
        windows = set(kvtest.list_windows())
        for url, answer in refused:
            with self.subTest(url=url):
                self.assertEqual(main.call("kolva_open_window", {"url": url, "label": "private-refused"}), answer)
        # One window let through after them: once it is on screen, a window
        # opened by any earlier call would be too.
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/first"), "label": "private-after",
                                                         "title": "after"}), OK)
        after = kvtest.find_window(title="after", pid=shell.pid)
        self.assertEqual(set(kvtest.list_windows()), windows | {after})
        self.assertEqual(srv.requests(host="elsewhere.example"), [])

    def test_sizes_titles_and_focus(self):
        srv, shell, main_w, main = self.start()
        rows = [
            ("small", {"width": 100, "height": 100}, "small", (480, 360)),
            ("default", {}, "default", (1280, 800)),
            ("nulls", {"width": None, "height": None}, "nulls", (1280, 800)),
            ("exact", {"width": 700.5, "height": 500}, "exact", (700, 500)),
            ("empty-title", {"title": ""}, "", (1280, 800)),
            ("null-title", {"title": None}, PERSIAN_NAME, (1280, 800)),
            ("no-title", {"title": ABSENT}, PERSIAN_NAME, (1280, 800)),
        ]
        for label, args, title, size in rows:
            with self.subTest(label=label):
                call = {"url": srv.url("/other?ch=" + label), "label": "private-" + label, "title": label, **args}
                if call["title"] is ABSENT:
                    del call["title"]
                self.assertEqual(main.call("kolva_open_window", call), OK)
                w = kvtest.find_window(title=title, pid=shell.pid)
                settle(w, f"size {size}", size_is(*size))
                kvtest.wait_until(lambda: kvtest.active_window() == w, 10, "the new window focused")
                self.assertFalse(kvtest.is_maximized(w))
                self.assertTrue(kvtest.is_decorated(w))
                d = PageSteps(srv, label)
                self.assertEqual(d.eval("return [innerWidth, innerHeight, document.hasFocus()];"),
                                 {"ok": [*size, True]})
                d.send("kolva_window_ctl", {"op": "close"})
                kvtest.wait_until(lambda: w not in kvtest.list_windows(), 10, "window closed")

    def test_page_globals_and_no_boot_language(self):
        srv, shell, main_w, main = self.start()
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/other?ch=px"), "label": "private-x"}), OK)
        px = PageSteps(srv, "px")
        self.assertEqual(px.eval("return [window.__KV_PANEL_URL, typeof window.__KV_BOOT_LANG, location.href];"),
                         {"ok": [PANEL, "undefined", srv.url("/other?ch=px")]})
        # After a navigation on the same host the new page gets them too.
        px.send("__eval", "location.href = '/other?ch=px2'; await new Promise(() => {});")
        self.assertEqual(PageSteps(srv, "px2").eval("return window.__KV_PANEL_URL;"), {"ok": PANEL})

    def test_labels_are_cleaned_and_an_open_label_is_brought_forward(self):
        srv, shell, main_w, main = self.start()
        srv.page("first", "<title>first page</title>")
        srv.page("second", "<title>second page</title>")
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh"  # 60
        rows = [
            # asked for, then the cleaned label that must find the same window
            (" pri vate-x!.", "private-x"),
            ("pr\u00efvate_\u0645y", "prvate_y"),
            ("Ab/C?d=e&f#g", "AbCdefg"),
            ("!!! ...", "kolva-game"),
            (letters, letters[:48]),
        ]
        firsts = 0
        for asked, cleaned in rows:
            with self.subTest(label=asked):
                title = "win-" + cleaned
                self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/first"), "label": asked,
                                                                 "title": title}), OK)
                w = kvtest.find_window(title=title, pid=shell.pid)
                kvtest.wait_until(lambda: kvtest.active_window() == w, 10, "new window focused")
                kvtest.wait_until(lambda: len(srv.requests("/first")) > firsts, 10, "the first page loaded")
                firsts = len(srv.requests("/first"))
                self.assertEqual(main.call("kolva_window_ctl", {"op": "front"}), OK)
                kvtest.wait_until(lambda: kvtest.active_window() == main_w, 10, "main in front")
                windows = kvtest.list_windows()

                self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/second"), "label": cleaned,
                                                                 "title": "other", "width": 500}), OK)
                kvtest.wait_until(lambda: kvtest.active_window() == w, 10, "the open window brought forward")
                # A round trip through the window manager after the call: a
                # window the call had opened would be managed by now.
                self.assertEqual(main.call("kolva_window_ctl", {"op": "front"}), OK)
                kvtest.wait_until(lambda: kvtest.active_window() == main_w, 10, "main in front again")
                self.assertEqual(kvtest.list_windows(), windows)
                self.assertEqual(kvtest.window_title(w), title)
                self.assertEqual(len(srv.requests("/first")), firsts)
                self.assertEqual(srv.requests("/second"), [])
        # The default label is the cleaned punctuation-only one.
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/second")}), OK)
        self.assertEqual(srv.requests("/second"), [])
        # "main" is found by its label as well, and not navigated.
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/second"), "label": "main"}), OK)
        kvtest.wait_until(lambda: kvtest.active_window() == main_w, 10, "main brought forward")
        self.assertEqual(main.eval("return location.href;"), {"ok": PANEL})
        self.assertEqual(srv.requests("/second"), [])

    def test_calls_at_once_with_one_new_label_make_one_window(self):
        srv, shell, main_w, main = self.start()
        srv.page("twin", "<title>twin page</title>")
        args = {"url": srv.url("/twin"), "label": "private-twin", "title": "twin"}
        got = main.eval(f"""const args = {kvtest._js_json(args)};
return await Promise.all([0, 1, 2].map(() => window.__KOLVA_IPC__.invoke("kolva_open_window", args)
    .then((v) => ({{ok: v}}), (e) => ({{err: String(e)}}))));""")
        self.assertEqual(got, {"ok": [OK, OK, OK]})
        w = kvtest.find_window(title="twin", pid=shell.pid)
        kvtest.wait_until(lambda: kvtest.active_window() == w, 10, "the window in front")
        self.assertEqual(main.call("plugin:window|get_all_windows"), {"ok": ["main", "private-twin"]})

    def test_a_window_outside_the_permitted_labels_can_call_no_command(self):
        srv, shell, main_w, main = self.start()
        srv.page("game", kvtest.invoke_page([("tts_available", {}), ("kolva_app_ready", {}),
                                             ("kolva_window_ctl", {"op": "size"})], name="game"))
        self.assertEqual(main.call("kolva_open_window", {"url": srv.url("/game")}), OK)
        self.assertEqual(srv.wait_result_json("game", timeout=20), [
            {"err": "Command tts_available not allowed by ACL"},
            {"err": "Command kolva_app_ready not allowed by ACL"},
            {"err": "Command kolva_window_ctl not allowed by ACL"},
        ])
        w = kvtest.find_window(title=PERSIAN_NAME, pid=shell.pid)
        self.assertEqual(kvtest.window_geometry(w)[2:], (1280, 800))

    def test_argument_errors(self):
        srv, shell, main_w, main = self.start()
        windows = kvtest.list_windows()
        self.assertEqual(main.call("kolva_open_window", {"label": "private-x"}), {
            "err": "invalid args `url` for command `kolva_open_window`: "
                   "command kolva_open_window missing required key url"})
        for key, value in [("url", 5), ("width", "500"), ("height", True), ("label", 7), ("title", ["t"])]:
            with self.subTest(key=key):
                args = {"url": srv.url("/other"), "label": "private-x", key: value}
                got = main.call("kolva_open_window", args)
                self.assertTrue(got.get("err", "").startswith(
                    f"invalid args `{key}` for command `kolva_open_window`: "), got)
        self.assertEqual(kvtest.list_windows(), windows)


if __name__ == "__main__":
    kvtest.main()
