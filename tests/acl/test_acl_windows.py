"""Which pages in which windows may call which commands, through the real
shell: the page's own answers, over both command channels."""
import os

import kvtest
from aclpages import chain_page
from kvtest import MAIN_TITLE, PANEL_PATH, PageSteps

# Called by every page of the origin table: a framework command, a framework
# command with arguments, and a shell command.
PROBES = [("plugin:app|name", {}), ("plugin:path|join", {"paths": ["/a", "b", "../c"]}), ("tts_available", {})]
GRANTED = [{"ok": "Kolva-plotweaver"}, {"ok": "/a/c"}, {"ok": True}]
REFUSED = [{"err": f"Command {cmd} not allowed by ACL"} for cmd, _ in PROBES]

# (where the page is, which server serves it, granted?)
ORIGIN_ROWS = [
    ("https://app.kolva.example/acl/any/deeper/path?x=1&y=%20z#frag", "platform", True),
    ("https://APP.kolva.example:443/acl/upper", "platform", True),
    ("https://studio.kolva.example/acl/sibling", "platform", True),
    ("https://a.b.kolva.example/acl/two-labels", "platform", True),
    ("https://kolva.example/acl/bare-domain", "platform", False),
    ("https://evilkolva.example/acl/lookalike", "platform", False),
    ("https://app.kolva.example:8443/acl/other-port", "alt", False),
    ("http://app.kolva.example/acl/plain", "plain", False),
    ("https://elsewhere.example/acl/foreign", "platform", False),
]

BLOCK_SCHEME = {"Content-Security-Policy": "connect-src 'self'"}


class OriginTable(kvtest.TestCase):
    """Window main walks through one page per origin; each page calls the
    probes and reports what it was answered."""

    def run_table(self, first_path, block_scheme):
        servers = {"platform": self.platform(), "alt": self.platform(port=8443, name="alt"),
                   "plain": self.platform(port=80, plain=True, name="plain")}
        rows = [(f"https://app.kolva.example/{first_path}", "platform", True)] + ORIGIN_ROWS
        for i, (address, server, _) in enumerate(rows):
            path = address.split("://", 1)[1].split("/", 1)[1].split("?")[0].split("#")[0]
            nxt = rows[i + 1][0] if i + 1 < len(rows) else None
            srv = servers[server]
            srv.page(path, chain_page(PROBES, f"row-{i}", nxt))
            if block_scheme:
                srv.add_route(path="/" + path, file=path, headers=BLOCK_SCHEME)
        args = [] if first_path == PANEL_PATH else [rows[0][0]]
        self.shell(args=args, binary=os.environ["KV_FALLBACK_SHELL_BIN"] if block_scheme else None)
        for i, (address, server, granted) in enumerate(rows):
            with self.subTest(address=address):
                got = servers[server].wait_result_json(f"row-{i}", timeout=40)
                self.assertEqual(got, {"scheme": not block_scheme, "answers": GRANTED if granted else REFUSED})

    def test_origins_over_the_invoke_scheme(self):
        self.run_table(PANEL_PATH, block_scheme=False)

    def test_origins_over_the_message_handler(self):
        # The shell whose channel starts on the fallback handler, as after a
        # failed scheme request; the pages' own content policy blocks the
        # scheme for their scripts, which does not touch the channel.
        self.run_table("acl/fallback-start", block_scheme=True)


class LocalPages(kvtest.TestCase):
    """A local page of the application in window main, over both channels:
    granted what the permission set grants local pages, refused the rest,
    and never the panel's own page."""

    def test_a_local_page_is_granted_and_refused_as_the_permission_set_says(self):
        want = [{"ok": "Kolva-plotweaver"}, {"ok": "/a/c"}, {"ok": True},
                {"err": "gate: not the application's own page"},
                {"err": "Command kolva_not_a_command not allowed by ACL"},
                {"err": "Command plugin:window|close not allowed by ACL"}, {"err": "plugin tray not found"}]
        for variable in ("KV_LOCAL_SHELL_BIN", "KV_FALLBACK_SHELL_BIN"):
            with self.subTest(shell=variable):
                srv = self.platform(name=variable)
                srv.page(PANEL_PATH, kvtest.step_page())
                shell = self.shell(binary=os.environ[variable])
                PageSteps(srv).send("__eval", 'location.href = "kvapp://localhost/acl-local.html"; return null;')
                self.assertEqual(srv.wait_result_json("local", timeout=40),
                                 {"origin": "kvapp://localhost", "answers": want})
                shell.stop()
                srv.stop()


# Labels of further windows opened from the panel, and whether pages in them
# may call commands; window main is the panel's own window above.
LABEL_ROWS = [
    ("kolva-battle-", True),
    ("kolva-battle-7", True),
    ("private-x", True),
    ("kolva-game", False),
    ("mainx", False),
    ("Main", False),
    ("kolva-battle", False),
]


class WindowLabels(kvtest.TestCase):
    def test_pages_of_the_platform_in_windows_by_label(self):
        srv, _, _, steps = self.start(pages={f"acl/label/{label}": chain_page(PROBES, f"label-{label}")
                                             for label, _ in LABEL_ROWS})
        for label, _ in LABEL_ROWS:
            opened = steps.call("kolva_open_window", {"url": srv.url(f"/acl/label/{label}"), "label": label,
                                                      "title": f"t-{label}", "width": 500, "height": 400})
            self.assertEqual(opened, {"ok": None}, label)
        for label, granted in LABEL_ROWS:
            with self.subTest(label=label):
                got = srv.wait_result_json(f"label-{label}", timeout=40)
                self.assertEqual(got, {"scheme": True, "answers": GRANTED if granted else REFUSED})
        # The panel's window may ask about the others by label.
        self.assertEqual(steps.call("plugin:window|title", {"label": "kolva-battle-7"}), {"ok": "t-kolva-battle-7"})
        self.assertEqual(steps.call("plugin:window|inner_size", {"label": "private-x"}),
                         {"ok": {"width": 500, "height": 400}})
        self.assertEqual(steps.call("plugin:window|get_all_windows"),
                         {"ok": sorted(["main"] + [label for label, _ in LABEL_ROWS])})


class CommandKeys(kvtest.TestCase):
    def test_granted_refused_and_unhandled_keys_from_the_panel(self):
        srv, _, _, steps = self.start()
        rows = [
            ("ruvo_devtools", {}, {"err": "Command ruvo_devtools not found"}),
            ("ruvo_set_options", {}, {"err": "Command ruvo_set_options not found"}),
            ("plugin:tray|new", {}, {"err": "plugin tray not found"}),
            ("plugin:image|new", {}, {"err": "Command new not found"}),
            ("plugin:menu|popup", {}, {"err": "Command popup not found"}),
            ("plugin:window|close", {}, {"err": "Command plugin:window|close not allowed by ACL"}),
            ("plugin:window|set_size", {"width": 1}, {"err": "Command plugin:window|set_size not allowed by ACL"}),
            ("plugin:webview|create_webview_window", {},
             {"err": "Command plugin:webview|create_webview_window not allowed by ACL"}),
            ("kolva_not_a_command", {}, {"err": "Command kolva_not_a_command not allowed by ACL"}),
            # A lone surrogate makes arguments the native reader cannot take:
            # a refused command is still only refused, a granted one is told.
            ("plugin:window|close", {"x": "\ud800"}, {"err": "Command plugin:window|close not allowed by ACL"}),
            ("kolva_not_a_command", {"x": "\ud800"}, {"err": "Command kolva_not_a_command not allowed by ACL"}),
            ("plugin:app|name", {"x": "\ud800"}, {"err": "invalid JSON arguments"}),
            ("plugin:channel|fetch", {}, {"err": "Command fetch not found"}),
            ("plugin:event|listen", {"event": "kolva://update-progress", "handler": 7}, {"ok": 7}),
            ("plugin:event|unlisten", {"event": "kolva://update-progress", "eventId": 7}, {"ok": None}),
        ]
        for cmd, args, want in rows:
            with self.subTest(cmd=cmd):
                self.assertEqual(steps.call(cmd, args), want)

    def test_app_and_path_groups_answer(self):
        home = os.path.join(self.dir, "home")
        srv, _, _, steps = self.start(env={"HOME": home, "XDG_CONFIG_HOME": None,
                                           "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
                                           "TMPDIR": None, "APPIMAGE": None})
        app_id = "qz.kolva.desktop.plotweaver"
        rows = [
            ("plugin:app|version", {}, {"ok": "1.0.0"}),
            ("plugin:app|name", {}, {"ok": "Kolva-plotweaver"}),
            ("plugin:app|identifier", {}, {"ok": app_id}),
            ("plugin:app|bundle_type", {}, {"ok": "deb"}),
            ("plugin:app|supports_multiple_windows", {}, {"ok": True}),
            ("plugin:app|register_listener", {"event": "back", "handler": 3}, {"ok": 3}),
            ("plugin:app|remove_listener", {"event": "back", "handler": 3}, {"ok": None}),
            ("plugin:app|remove_listener", {"event": "back", "handler": 3}, {"err": "no listener 3 for back"}),
            ("plugin:path|basename", {"path": "/a/b/page.html", "ext": ".html"}, {"ok": "page"}),
            ("plugin:path|dirname", {"path": "/a/b/"}, {"ok": "/a"}),
            ("plugin:path|extname", {"path": "x/.profile"}, {"ok": ""}),
            ("plugin:path|is_absolute", {"path": "a/b"}, {"ok": False}),
            ("plugin:path|normalize", {"path": "/a//./b/../c/"}, {"ok": "/a/c/"}),
            ("plugin:path|resolve", {"paths": ["/x", "y", "..", "z"]}, {"ok": "/x/z"}),
            ("plugin:path|resolve_directory", {"directory": "app_config"},
             {"ok": f"{home}/.config/{app_id}"}),
            ("plugin:path|resolve_directory", {"directory": "cache", "path": "a/../b"},
             {"ok": os.path.join(self.dir, "cache", "b")}),
            ("plugin:path|resolve_directory", {"directory": "temp"}, {"ok": "/tmp"}),
            ("plugin:path|resolve_directory", {"directory": "desktop"}, {"err": "unknown directory: desktop"}),
            ("plugin:resources|close", {"rid": 3}, {"err": "resource id 3 is invalid"}),
        ]
        for cmd, args, want in rows:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(steps.call(cmd, args), want)
        version = steps.call("plugin:app|toolkit_version")
        self.assertRegex(version.get("ok", ""), r"^\d+\.\d+\.\d+$")


def invalid(key, cmd, reason):
    return {"err": f"invalid args `{key}` for command `{cmd}`: {reason}"}


def missing(key, cmd):
    return invalid(key, cmd, f"command {cmd} missing required key {key}")


class ArgumentErrors(kvtest.TestCase):
    def test_argument_errors_reach_the_page(self):
        srv, shell, _, steps = self.start(env={"TMPDIR": self.dir})
        bytes_reason = "command tts_speak expected a value for key text but the IPC call used a bytes payload"
        rows = [
            ("tts_speak", {}, missing("text", "tts_speak")),
            ("tts_speak", {"text": 5}, invalid("text", "tts_speak", "invalid type: integer `5`, expected a string")),
            ("tts_speak", {"text": None}, invalid("text", "tts_speak", "invalid type: null, expected a string")),
            ("tts_speak", {"text": "hi", "rate": "fast"},
             invalid("rate", "tts_speak", 'invalid type: string "fast", expected a number')),
            ("tts_speak", {"text": "hi", "lang": []},
             invalid("lang", "tts_speak", "invalid type: sequence, expected a string")),
            ("tts_speak", {"__bytes__": [1, 2, 3]}, invalid("text", "tts_speak", bytes_reason)),
            ("kolva_update_begin", {"filename": "x.deb", "total": -5},
             invalid("total", "kolva_update_begin", "invalid type: integer `-5`, expected an unsigned 64-bit integer")),
            ("kolva_update_begin", {"filename": "x.deb", "total": 2.5},
             invalid("total", "kolva_update_begin",
                     "invalid type: floating point `2.5`, expected an unsigned 64-bit integer")),
            ("kolva_update_begin", {"filename": "x.deb", "total": "9"},
             invalid("total", "kolva_update_begin", 'invalid type: string "9", expected an unsigned 64-bit integer')),
            ("plugin:path|join", {"paths": ["a", 1]},
             invalid("paths", "plugin:path|join", "invalid type: integer `1`, expected a string")),
            ("plugin:path|basename", {}, missing("path", "plugin:path|basename")),
            ("plugin:window|title", {"label": 1},
             invalid("label", "plugin:window|title", "invalid type: integer `1`, expected a string")),
        ]
        for cmd, args, want in rows:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(steps.call(cmd, args), want)
        # None of the refused calls ran: nothing was spoken, no installer started.
        self.assertEqual(self.stub_calls("spd-say"), [])
        self.assertFalse(any(n.startswith("x.deb") for n in os.listdir(self.dir)))
        # Null for an optional value is its absence: spoken at the default rate,
        # and the update records a total of 0.
        self.assertEqual(steps.call("tts_speak", {"text": "hello", "rate": None, "lang": None}), {"ok": None})
        kvtest.wait_until(lambda: self.stub_calls("spd-say"), 10, "spd-say to run")
        begun = steps.call("kolva_update_begin", {"filename": "x.deb", "total": None})
        self.assertIn("ok", begun)
        self.assertTrue(shell.alive())


# Calls made all at once and then one at a time, from the panel: names and
# arguments with characters that matter on the way (spaces, "%", "?", "#",
# "|", non-ASCII), arguments that are absent or that JSON cannot express, a
# bytes payload, and arguments longer than a small first read. "__none__"
# calls without arguments, "__fn__" passes a function.
LONG = "/" + "x" * 6000
TURN_ROWS = [
    ("plugin:app|name", {}, {"ok": "Kolva-plotweaver"}),
    ("plugin:path|join", {"paths": ["/a b", "\u00fc ?#%25 |", "c"]}, {"ok": "/a b/\u00fc ?#%25 |/c"}),
    ("plugin:app|version", "__none__", {"ok": "1.0.0"}),
    ("plugin:app|version", "__fn__", {"ok": "1.0.0"}),
    ("kolva_\u00fc ?x#y%z|w", {}, {"err": "Command kolva_\u00fc ?x#y%z|w not allowed by ACL"}),
    ("tts_speak", {"__bytes__": [1, 2, 3]},
     invalid("text", "tts_speak",
             "command tts_speak expected a value for key text but the IPC call used a bytes payload")),
    ("plugin:path|basename", {}, missing("path", "plugin:path|basename")),
    ("plugin:app|name", {"x": "\ud800"}, {"err": "invalid JSON arguments"}),
    ("plugin:path|normalize", {"path": LONG}, {"ok": LONG}),
]

TURN_JS = """
const rows = %ROWS%;
const one = async ([cmd, args]) => {
  try {
    const value = args === "__none__" ? await window.__KOLVA_IPC__.invoke(cmd)
        : await window.__KOLVA_IPC__.invoke(cmd, args === "__fn__" ? () => 1 : toArgs(args));
    return {ok: value === undefined ? null : value};
  } catch (e) { return {err: errText(e)}; }
};
const together = await Promise.all(rows.map(one));
const alone = [];
for (const row of rows) alone.push(await one(row));
return {together, alone};
"""


NESTED_JS = """
const ipc = window.__KOLVA_IPC__;
const nested = [];
let more = 2;
const again = () => { if (more-- > 0) nested.push(ipc.invoke("plugin:app|name")); };
document.addEventListener("__KOLVA_IPC__:call", again);
const first = await ipc.invoke("plugin:app|version");
document.removeEventListener("__KOLVA_IPC__:call", again);
return {first, nested: await Promise.all(nested)};
"""


class CallsInOneTurn(kvtest.TestCase):
    def run_turn(self, binary=None):
        srv = self.platform()
        srv.page(PANEL_PATH, kvtest.step_page())
        self.shell(binary=binary)
        steps = PageSteps(srv)
        rows = [[cmd, args] for cmd, args, _ in TURN_ROWS]
        got = steps.eval(TURN_JS.replace("%ROWS%", kvtest._js_json(rows)), timeout=30)
        want = [w for _, _, w in TURN_ROWS]
        self.assertEqual(got, {"ok": {"together": want, "alone": want}})

    def test_each_call_gets_its_own_answer_over_the_invoke_scheme(self):
        self.run_turn()

    def test_each_call_gets_its_own_answer_over_the_message_handler(self):
        self.run_turn(os.environ["KV_FALLBACK_SHELL_BIN"])

    # A page listener of the call event calls again each time it sees one:
    # the first time in the same turn, the second time while the turn's
    # other calls are still on their way to the bridge.
    def run_nested(self, binary=None):
        srv = self.platform()
        srv.page(PANEL_PATH, kvtest.step_page())
        self.shell(binary=binary)
        got = PageSteps(srv).eval(NESTED_JS, timeout=30)
        self.assertEqual(got, {"ok": {"first": "1.0.0", "nested": ["Kolva-plotweaver"] * 2}})

    def test_calls_made_while_a_call_is_on_its_way_are_answered_over_the_invoke_scheme(self):
        self.run_nested()

    def test_calls_made_while_a_call_is_on_its_way_are_answered_over_the_message_handler(self):
        self.run_nested(os.environ["KV_FALLBACK_SHELL_BIN"])


# The panel page holds a frame of a foreign origin that tries both channels.
FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const out = {};
  out.interface = typeof window.__KOLVA_IPC__;
  try { out.top_interface = typeof window.top.__KOLVA_IPC__; } catch (e) { out.top_interface = e.name; }
  try {
    const r = await fetch("kvipc://localhost/tts_available?key=guess", {method: "POST", body: "{}"});
    out.scheme = {status: r.status, body: await r.text()};
  } catch (e) { out.scheme = {error: e.name}; }
  try {
    const r = await fetch("kvipc://localhost/plugin%3Aapp%7Cname", {method: "POST", body: "{}"});
    out.scheme_no_key = {status: r.status, body: await r.text()};
  } catch (e) { out.scheme_no_key = {error: e.name}; }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kvipc;
  if (!h) { out.handler = "absent"; } else {
    for (const [name, msg] of [["handler", {cmd: "tts_available", key: "guess", args: "{}"}],
                               ["handler_no_key", {cmd: "plugin:app|name", args: "{}"}]]) {
      try { out[name] = {reply: JSON.parse(await h.postMessage(msg))}; }
      catch (e) { out[name] = {error: String(e)}; }
    }
  }
  await fetch("/__result/frame", {method: "POST", body: JSON.stringify(out)});
})();
</script></body></html>"""


class ForeignSubframe(kvtest.TestCase):
    def test_a_foreign_frame_in_the_panel_calls_nothing(self):
        srv = self.platform()
        srv.page("acl/frame", FRAME)
        srv.page(PANEL_PATH, kvtest.step_page(body='<iframe src="https://elsewhere.example/acl/frame"></iframe>'))
        self.shell()
        got = srv.wait_result_json("frame", timeout=40)
        refused = {"status": 400, "body": '"invalid invoke key"'}
        self.assertEqual(got["interface"], "undefined")
        self.assertEqual(got["top_interface"], "SecurityError")
        self.assertEqual(got["scheme"], refused)
        self.assertEqual(got["scheme_no_key"], refused)
        # The fallback handler lives in the channel's own world, which no
        # page script enters.
        self.assertEqual(got["handler"], "absent")
        # The panel itself still works, so the refusals are the frame's own.
        self.assertEqual(PageSteps(srv).call("plugin:app|name"), {"ok": "Kolva-plotweaver"})


class WindowQueries(kvtest.TestCase):
    def maximized_panel(self):
        """The panel's step page in window main once the window manager has
        maximized it: (steps, X window)."""
        _, _, w, steps = self.start(maximized=True)
        return steps, w

    def test_queries_answer_what_the_screen_shows(self):
        steps, w = self.maximized_panel()
        kvtest.wait_until(lambda: steps.call("plugin:window|is_maximized") == {"ok": True}, 10, "maximized state")
        x, y, width, height = kvtest.window_geometry(w)
        rows = [
            ("plugin:window|title", {}, {"ok": MAIN_TITLE}),
            ("plugin:window|title", {"label": "main"}, {"ok": MAIN_TITLE}),
            ("plugin:window|title", {"label": "nope"}, {"err": "window not found: nope"}),
            ("plugin:window|inner_size", {}, {"ok": {"width": width, "height": height}}),
            ("plugin:window|inner_position", {}, {"ok": {"x": x, "y": y}}),
            ("plugin:window|scale_factor", {}, {"ok": 1}),
            ("plugin:window|is_fullscreen", {}, {"ok": False}),
            ("plugin:window|is_minimized", {}, {"ok": False}),
            ("plugin:window|is_visible", {}, {"ok": True}),
            ("plugin:window|is_decorated", {}, {"ok": True}),
            ("plugin:window|is_resizable", {}, {"ok": True}),
            ("plugin:window|is_maximizable", {}, {"ok": True}),
            ("plugin:window|is_minimizable", {}, {"ok": True}),
            ("plugin:window|is_closable", {}, {"ok": True}),
            ("plugin:window|is_enabled", {}, {"ok": True}),
            ("plugin:window|is_always_on_top", {}, {"ok": False}),
            ("plugin:window|get_all_windows", {}, {"ok": ["main"]}),
            ("plugin:window|activity_name", {}, {"err": "activity_name is not available on this platform"}),
            ("plugin:window|scene_name", {}, {"err": "scene_name is not available on this platform"}),
            ("plugin:webview|get_all_webviews", {}, {"ok": [{"label": "main", "windowLabel": "main"}]}),
            ("plugin:webview|webview_position", {}, {"ok": {"x": 0, "y": 0}}),
            ("plugin:webview|webview_size", {}, {"ok": {"width": width, "height": height}}),
        ]
        for cmd, args, want in rows:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(steps.call(cmd, args), want)

        outer = steps.call("plugin:window|outer_size")["ok"]
        self.assertGreaterEqual((outer["width"], outer["height"]), (width, height))
        self.assertIn(steps.call("plugin:window|theme"), [{"ok": "light"}, {"ok": "dark"}])
        self.assertIsInstance(steps.call("plugin:window|is_focused").get("ok"), bool)
        monitors = steps.call("plugin:window|available_monitors")["ok"]
        self.assertGreaterEqual(len(monitors), 1)
        current = steps.call("plugin:window|current_monitor")["ok"]
        self.assertIn(current, monitors)
        self.assertEqual(current["scaleFactor"], 1)
        self.assertLessEqual(width, current["size"]["width"])
        self.assertEqual(steps.call("plugin:window|monitor_from_point", {"x": x + 5, "y": y + 5}), {"ok": current})
        self.assertEqual(steps.call("plugin:window|monitor_from_point", {"x": -100000, "y": 0}), {"ok": None})
        self.assertIn(steps.call("plugin:window|primary_monitor")["ok"], monitors + [None])
        cursor = steps.call("plugin:window|cursor_position")["ok"]
        self.assertEqual(set(cursor), {"x", "y"})

    def test_toggle_maximize_and_devtools(self):
        steps, w = self.maximized_panel()
        self.assertEqual(steps.call("plugin:window|internal_toggle_maximize"), {"ok": None})
        kvtest.wait_until(lambda: not kvtest.is_maximized(w), 10, "window restored")
        self.assertEqual(steps.call("plugin:window|internal_toggle_maximize"), {"ok": None})
        kvtest.wait_until(lambda: kvtest.is_maximized(w), 10, "window maximized again")

        # The inspector docks into the window: the page's own viewport shrinks
        # while it is open and comes back when it is closed again.
        full = steps.eval("return window.innerHeight")["ok"]
        self.assertEqual(steps.call("plugin:webview|internal_toggle_devtools"), {"ok": None})
        kvtest.wait_until(lambda: steps.eval("return window.innerHeight")["ok"] < full - 50, 20,
                          "the inspector to open")
        self.assertEqual(steps.call("plugin:webview|internal_toggle_devtools"), {"ok": None})
        kvtest.wait_until(lambda: steps.eval("return window.innerHeight")["ok"] == full, 20,
                          "the inspector to close")

if __name__ == "__main__":
    kvtest.main()
