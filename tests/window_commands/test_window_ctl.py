"""kolva_window_ctl: what happens to the real window, seen through the window
manager, after each operation a page asks for."""
import kvtest

from kvtest import PageSteps
from windowtest import SCREEN, settle, size_is

OK = {"ok": None}
UNKNOWN = {"err": "kolva_window_ctl: unknown op"}


def centred(w):
    x, y, width, height = kvtest.window_geometry(w)
    left, right, top, bottom = kvtest.frame_extents(w) or (0, 0, 0, 0)
    # The frame is centred on the work area; allow for its borders.
    return (abs(x + width / 2 - SCREEN[0] / 2) <= max(left, right) + 1 and
            abs(y + height / 2 - SCREEN[1] / 2) <= top + bottom + 1)


class WindowCtl(kvtest.TestCase):
    def start(self):
        return super().start(pages={"other": kvtest.step_page("other")}, maximized=True)

    def open_private(self, srv, shell, main, label="private-x", title="second"):
        opened = main.call("kolva_open_window", {"url": srv.url("/other?ch=" + label), "label": label,
                                                  "title": title})
        self.assertEqual(opened, OK)
        return kvtest.find_window(title=title, pid=shell.pid), PageSteps(srv, label)

    def check_sizes(self, w, driver, rows):
        for args, size in rows:
            with self.subTest(window=driver.channel, args=args):
                self.assertEqual(driver.call("kolva_window_ctl", {"op": "size", **args}), OK)
                settle(w, f"size {size}", size_is(*size))
                self.assertFalse(kvtest.is_maximized(w))
                self.assertFalse(kvtest.is_fullscreen(w))
                kvtest.wait_until(lambda: centred(w), 5, "window centred")
                self.assertEqual(driver.eval("return [innerWidth, innerHeight];"), {"ok": list(size)})

    def test_size_clamps_and_centres(self):
        srv, shell, w, main = self.start()
        second, px = self.open_private(srv, shell, main)
        self.check_sizes(second, px, [
            ({}, (1280, 800)),
            ({"width": 100}, (320, 800)),
            ({"height": 100}, (1280, 240)),
            ({"width": 100, "height": 100}, (320, 240)),
            ({"width": 900.9, "height": 700}, (900, 700)),
            ({"width": None, "height": None}, (1280, 800)),
        ])

    def test_size_leaves_maximized_main(self):
        srv, shell, w, main = self.start()
        # "main" keeps its own smallest size of 480 by 360 below the clamp.
        self.check_sizes(w, main, [
            ({}, (1280, 800)),
            ({"width": 900, "height": 700}, (900, 700)),
            ({"width": 100, "height": 100}, (480, 360)),
        ])

    def test_size_upper_bounds(self):
        srv, shell, w, main = self.start()
        self.assertEqual(main.call("kolva_window_ctl", {"op": "size", "width": 10000, "height": 10000}), OK)
        settle(w, "size 7680x4320", size_is(7680, 4320))

    def test_size_on_fullscreen_and_maximized_windows(self):
        srv, shell, w, main = self.start()
        self.assertEqual(main.call("kolva_window_ctl", {"op": "fullscreen"}), OK)
        settle(w, "fullscreen", lambda w: kvtest.is_fullscreen(w) and size_is(*SCREEN)(w))
        self.assertEqual(main.call("kolva_window_ctl", {"op": "size", "width": 800, "height": 600}), OK)
        settle(w, "800x600 after fullscreen", size_is(800, 600))
        self.assertFalse(kvtest.is_fullscreen(w))
        self.assertFalse(kvtest.is_maximized(w))
        kvtest.wait_until(lambda: centred(w), 5, "window centred")

        self.assertEqual(main.call("kolva_window_ctl", {"op": "maximize"}), OK)
        settle(w, "maximized", kvtest.is_maximized)
        self.assertEqual(main.call("kolva_window_ctl", {"op": "size", "width": 640, "height": 480}), OK)
        settle(w, "640x480 after maximize", size_is(640, 480))
        self.assertFalse(kvtest.is_maximized(w))
        kvtest.wait_until(lambda: centred(w), 5, "window centred")

        # Both at once: fullscreen over a maximized window.
        self.assertEqual(main.call("kolva_window_ctl", {"op": "maximize"}), OK)
        self.assertEqual(main.call("kolva_window_ctl", {"op": "fullscreen"}), OK)
        settle(w, "fullscreen", lambda w: kvtest.is_fullscreen(w) and size_is(*SCREEN)(w))
        self.assertEqual(main.call("kolva_window_ctl", {"op": "size"}), OK)
        settle(w, "1280x800", size_is(1280, 800))
        self.assertFalse(kvtest.is_fullscreen(w))
        self.assertFalse(kvtest.is_maximized(w))

    def test_frameless_and_framed(self):
        srv, shell, w, main = self.start()
        self.assertEqual(main.call("kolva_window_ctl", {"op": "size"}), OK)
        settle(w, "1280x800", size_is(1280, 800))
        self.assertTrue(kvtest.is_decorated(w))
        self.assertEqual(main.call("kolva_window_ctl", {"op": "frameless"}), OK)
        kvtest.wait_until(lambda: not kvtest.is_decorated(w), 10, "no frame")
        self.assertEqual(main.call("kolva_window_ctl", {"op": "framed"}), OK)
        kvtest.wait_until(lambda: kvtest.is_decorated(w), 10, "a frame again")
        self.assertEqual(kvtest.window_geometry(w)[2:], (1280, 800))

    def test_front_and_close(self):
        srv, shell, w, main = self.start()
        second, px = self.open_private(srv, shell, main)
        kvtest.wait_until(lambda: kvtest.active_window() == second, 10, "the new window active")

        self.assertEqual(main.call("kolva_window_ctl", {"op": "front"}), OK)
        kvtest.wait_until(lambda: kvtest.active_window() == w, 10, "main brought to the front")

        self.assertEqual(px.call("kolva_window_ctl", {"op": "front"}), OK)
        kvtest.wait_until(lambda: kvtest.active_window() == second, 10, "the second window in front")

        px.send("kolva_window_ctl", {"op": "close"})
        kvtest.wait_until(lambda: second not in kvtest.list_windows(), 10, "the second window closed")
        # Only the calling window went; the shell and "main" carry on.
        self.assertIn(w, kvtest.list_windows())
        self.assertTrue(shell.alive())
        self.assertEqual(main.call("kolva_app_ready"), OK)

    def test_unknown_ops_and_bad_arguments(self):
        srv, shell, w, main = self.start()
        for op in ["Size", "SIZE", "size ", "", "minimize", "unmaximize", "hide", "show", "focus"]:
            with self.subTest(op=op):
                self.assertEqual(main.call("kolva_window_ctl", {"op": op, "width": 400}), UNKNOWN)
        self.assertEqual(
            main.call("kolva_window_ctl", {}),
            {"err": "invalid args `op` for command `kolva_window_ctl`: "
                    "command kolva_window_ctl missing required key op"})
        bad = main.call("kolva_window_ctl", {"op": "size", "width": "400"})
        self.assertTrue(bad["err"].startswith("invalid args `width` for command `kolva_window_ctl`: "), bad)
        # None of these touched the window.
        self.assertTrue(kvtest.is_maximized(w))


if __name__ == "__main__":
    kvtest.main()
