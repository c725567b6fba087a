"""The shell's page script in real windows: the speech bridge answering the
page's messages through the recording spd-say, and the scope guard sending
launcher landings back to the panel."""
import json
import os
import time

import kvtest
from kvtest import PANEL, PANEL_PATH

ORIGIN = "https://app.kolva.example"

SPEAK_HELPERS = """
const report = (name, value) => fetch("/__result/" + name, {method: "POST", body: JSON.stringify(value)});
const pongs = [];
window.addEventListener("message", (e) => {
  if (e.data && e.data.type === "kolva.tts.pong") pongs.push(e.origin);
});
const post = (msg) => window.postMessage(msg, "*");
// The first message event from now on that `test` accepts. Listeners added
// here run after the bridge's own, which was added at document start.
const next = (test) => new Promise((resolve) => {
  const on = (e) => {
    if (!test(e)) return;
    window.removeEventListener("message", on);
    resolve(e);
  };
  window.addEventListener("message", on);
});
let marks = 0;
// Posted messages arrive in the order they were posted. A marker posted once
// the earlier work is done, and a second one posted when the first is back,
// come after every answer the bridge posted for it, however many promise
// steps that answer took.
const mark = async () => {
  for (let i = 0; i < 2; i++) {
    const id = ++marks;
    const back = next((e) => e.data && e.data.type === "test.mark" && e.data.id === id);
    post({type: "test.mark", id});
    await back;
  }
};
// Posts a message and resolves once the bridge has handled it and whatever
// it answered at once has arrived.
const handled = async (msg) => {
  const id = ++marks;
  const seen = next((e) => e.data && e.data.mark === id);
  post(Object.assign({mark: id}, msg));
  await seen;
  await mark();
};
// The shell handles a page's calls in order: once this one is answered,
// every call the bridge made before it has been carried out.
const shellDone = () => window.__KOLVA_IPC__.invoke("tts_available", {});
"""


def page(title, body_js):
    return (f'<!doctype html><html><head><meta charset="utf-8"><title>{title}</title></head>'
            f'<body><script>\n{SPEAK_HELPERS}\n{body_js}\n</script></body></html>')


# Each speak message the panel page posts, with the argument vector the
# recording spd-say must receive for it (None: nothing is spoken).
LONG = "x" * 399 + " " + "z" * 100           # cut at 400 code units, then trimmed
EMOJI = "\U0001F600" * 201                    # 402 code units: 200 whole characters kept
SPEAK_TABLE = [
    ({"text": "hello", "lang": "fa-IR", "rate": 1}, ["-r", "0", "-l", "fa", "--", "hello"]),
    ({"text": "no lang or rate"}, ["-r", "0", "-l", "fa", "--", "no lang or rate"]),
    ({"text": "rate above two", "rate": 3}, ["-r", "0", "-l", "fa", "--", "rate above two"]),
    ({"text": "rate as text", "rate": "1.5"}, ["-r", "0", "-l", "fa", "--", "rate as text"]),
    ({"text": "rate zero", "rate": 0}, ["-r", "0", "-l", "fa", "--", "rate zero"]),
    ({"text": "rate negative", "rate": -1}, ["-r", "0", "-l", "fa", "--", "rate negative"]),
    ({"text": "half", "rate": 0.5, "lang": "en_US.UTF-8"}, ["-r", "-50", "-l", "en", "--", "half"]),
    ({"text": "double", "rate": 2, "lang": ""}, ["-r", "100", "-l", "", "--", "double"]),
    ({"text": "slow", "rate": 0.105, "lang": "de"}, ["-r", "-90", "-l", "de", "--", "slow"]),
    ({"text": "-n starts with a dash", "lang": "en"}, ["-r", "0", "-l", "en", "--", "-n starts with a dash"]),
    ({"text": "  padded  "}, ["-r", "0", "-l", "fa", "--", "padded"]),
    ({"text": "\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627"},
     ["-r", "0", "-l", "fa", "--", "\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627"]),
    ({"text": LONG}, ["-r", "0", "-l", "fa", "--", "x" * 399]),
    ({"text": EMOJI}, ["-r", "0", "-l", "fa", "--", "\U0001F600" * 200]),
    ({"text": "    "}, None),
    ({"text": 42}, None),
    ({}, None),
]

SPEECH_PAGE = page("speech", """
(async () => {
  const out = {globals: {
    installed: window.__KOLVA_DESKTOP_BRIDGE_INSTALLED__, desktop: window.__KOLVA_DESKTOP__,
    guard: window.__KV_SCOPE_GUARD__, scopeTarget: typeof window.__kvScopeTarget}};
  post({type: "kolva.tts.stop"});            // before any probe answered: nothing runs
  const probed = next((e) => e.data && e.data.type === "kolva.tts.pong");
  post({type: "kolva.tts.ping"});
  post({type: "kolva.tts.speak", text: "while the probe is pending"});
  post({type: "kolva.tts.unknown"});
  post({type: "kolva-tts.ping"});
  await probed;
  await mark();                              // any other answer to the four is in too
  out.pongs_after_first_ping = pongs.length;
  await handled({type: "kolva.tts.ping"});
  out.pongs_after_second_ping = pongs.length;
  out.pong_origins = pongs.slice();
  for (const msg of SPEAKS) post(Object.assign({type: "kolva.tts.speak"}, msg));
  await handled({type: "kolva.tts.stop"});
  await shellDone();
  report("speech", out);
})();
""")

# A frame of another origin asks the top window for speech.
FRAME_PAGE = page("frame", """
(async () => {
  const name = new URLSearchParams(location.search).get("name");
  // The top answers the flush after handling the two before it, and its
  // answer comes after any pong it sent here for the ping.
  const flushed = next((e) => e.data && e.data.type === "test.flushed");
  window.parent.postMessage({type: "kolva.tts.ping"}, "*");
  window.parent.postMessage({type: "kolva.tts.speak", text: "from " + name}, "*");
  window.parent.postMessage({type: "test.flush"}, "*");
  await flushed;
  report("frame-" + name, {pongs: pongs.length, origins: pongs});
})();
""")

FRAMES_PANEL = page("frames", """
(async () => {
  const probed = next((e) => e.data && e.data.type === "kolva.tts.pong");
  await handled({type: "kolva.tts.ping"});    // the top's own probe answers first
  await probed;
  report("top", {pongs: pongs.length});
  let frames = 0;
  let flushes = 0;
  window.addEventListener("message", async (e) => {
    if (!e.data || e.data.type !== "test.flush") return;
    await mark();
    e.source.postMessage({type: "test.flushed"}, "*");
    if (++flushes === frames) {
      await shellDone();                      // every speech call of the frames carried out
      report("frames-done", true);
    }
  });
  for (const host of FRAME_HOSTS) {
    const f = document.createElement("iframe");
    f.src = "https://" + host + "/frame.html?name=" + host;
    document.body.appendChild(f);
    frames++;
  }
})();
""")

PING_PAGE = page("ping", """
(async () => {
  let ipc = "missing";
  await handled({type: "kolva.tts.ping"});    // the bridge has asked the shell
  try {
    ipc = JSON.stringify(await window.__KOLVA_IPC__.invoke("tts_available", {}));
  } catch (e) {
    ipc = "refused: " + String(e);
  }
  // The shell answered the bridge's probe before this call: whatever the
  // bridge made of it has been posted by now.
  await mark();
  report(new URLSearchParams(location.search).get("report") || "ping",
         {pongs: pongs.length, desktop: window.__KOLVA_DESKTOP__ === true, tts_available: ipc});
})();
""")


class SpeechBridge(kvtest.TestCase):
    def spoken(self):
        return [c["args"] for c in self.stub_calls("spd-say") if c["args"] != ["-C"]]

    def cancels(self):
        return [c for c in self.stub_calls("spd-say") if c["args"] == ["-C"]]

    def test_page_messages_reach_spd_say_and_one_ping_gets_one_pong(self):
        srv = self.platform()
        speaks = [msg for msg, _ in SPEAK_TABLE]
        srv.page(PANEL_PATH, SPEECH_PAGE.replace(
            "for (const msg of SPEAKS)", "for (const msg of " + kvtest._js_json(speaks) + ")"))
        self.shell()
        got = srv.wait_result_json("speech", timeout=60)
        # The once-guards are set and the message listener exists once: one
        # ping is answered by exactly one pong, a second ping by a second.
        self.assertEqual(got["globals"], {"installed": True, "desktop": True, "guard": True,
                                          "scopeTarget": "function"})
        self.assertEqual(got["pongs_after_first_ping"], 1)
        self.assertEqual(got["pongs_after_second_ping"], 2)
        self.assertEqual(got["pong_origins"], [ORIGIN, ORIGIN])

        expected = [argv for _, argv in SPEAK_TABLE if argv is not None]
        # The page reported once the shell had answered a call made after its
        # last stop: every cancel is on record, and each text's recorder was
        # started, writing its line on its own.
        kvtest.wait_until(lambda: len(self.spoken()) >= len(expected), 10, "every text spoken")
        key = lambda argv: json.dumps(argv)
        self.assertEqual(sorted(self.spoken(), key=key), sorted(expected, key=key))
        # One cancel before each spoken text and one for the stop after the
        # pong; the stop before the probe and the pending-probe speak run nothing.
        self.assertEqual(len(self.cancels()), len(expected) + 1)

    def test_frames_of_untrusted_origins_are_ignored(self):
        srv = self.platform()
        hosts = [kvtest.SIBLING_HOST, kvtest.FOREIGN_HOST, kvtest.LOOKALIKE_HOST]
        srv.page(PANEL_PATH, FRAMES_PANEL.replace(
            "of FRAME_HOSTS", "of " + kvtest._js_json(hosts)))
        srv.page("frame.html", FRAME_PAGE)
        self.shell()
        self.assertEqual(srv.wait_result_json("top", timeout=30), {"pongs": 1})
        results = {h: srv.wait_result_json("frame-" + h, timeout=30) for h in hosts}
        self.assertEqual(results[kvtest.SIBLING_HOST],
                         {"pongs": 1, "origins": [ORIGIN]})  # a platform subdomain is trusted
        self.assertEqual(results[kvtest.FOREIGN_HOST], {"pongs": 0, "origins": []})
        self.assertEqual(results[kvtest.LOOKALIKE_HOST], {"pongs": 0, "origins": []})
        # The top reported once the shell had carried out every speech call
        # the frames' messages led to: one cancel, for the trusted frame's
        # text, and that text is all that is spoken.
        self.assertTrue(srv.wait_result_json("frames-done", timeout=30))
        kvtest.wait_until(lambda: self.spoken(), 10, "the trusted frame's text spoken")
        self.assertEqual(self.spoken(), [["-r", "0", "-l", "fa", "--", "from " + kvtest.SIBLING_HOST]])
        self.assertEqual(len(self.cancels()), 1)

    def test_no_pong_without_spd_say(self):
        srv = self.platform()
        srv.page(PANEL_PATH, PING_PAGE)
        # A command path with `which` but no spd-say.
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        os.symlink("/usr/bin/which", os.path.join(bin_dir, "which"))
        self.shell(env={"PATH": bin_dir}, stubs=False)
        self.assertEqual(srv.wait_result_json("ping", timeout=30),
                         {"pongs": 0, "desktop": True, "tts_available": "false"})

    def test_window_outside_the_permission_set_gets_no_pong(self):
        srv = self.platform()
        srv.add_route(path="/app/plotweaver", file="panel.html")
        srv.page("app/plotweaver/popup", PING_PAGE)
        popup = srv.url("/app/plotweaver/popup?report=")
        srv.page("panel.html", kvtest.invoke_page([
            ("kolva_open_window", {"url": popup + "win-battle", "label": "kolva-battle-1"}),
            ("kolva_open_window", {"url": popup + "win-game"}),  # default label "kolva-game"
        ], name="open"))
        self.shell()
        self.assertEqual(srv.wait_result_json("open", timeout=30), [{"ok": None}, {"ok": None}])
        self.assertEqual(srv.wait_result_json("win-battle", timeout=30),
                         {"pongs": 1, "desktop": True, "tts_available": "true"})
        game = srv.wait_result_json("win-game", timeout=30)
        self.assertEqual(game["pongs"], 0)
        self.assertTrue(game["tts_available"].startswith("refused: "), game)


# ---------------------------------------------------------------------------
# Scope guard
# ---------------------------------------------------------------------------
# The panel page walks a plan kept in session storage: for each step it goes
# to a landing address, and notes where it arrives back. A landing page that
# the guard leaves alone waits, reports that it stayed, and goes on (to the
# step's "then" address once, else back to the panel with "back=1").
PLAN_PANEL = """<!doctype html><html><head><meta charset="utf-8"><title>plan</title></head><body><script>
(async () => {
  const plan = await (await fetch("/plan.json", {cache: "no-store"})).json();
  const step = Number(sessionStorage.getItem("kvtest.step") || 0);
  await fetch("/__result/arrive-" + step, {method: "POST",
      body: JSON.stringify({href: location.href, referrer: document.referrer})});
  if (step >= plan.steps.length) return;
  sessionStorage.setItem("kvtest.step", String(step + 1));
  sessionStorage.setItem("kvtest.plan", JSON.stringify(plan));
  sessionStorage.removeItem("kvtest.hop");
  if (plan.reset) sessionStorage.removeItem("kolva.scope.bounce");
  location.href = plan.steps[step].go;
})();
</script></body></html>"""

LANDING = """<!doctype html><html><head><meta charset="utf-8"><title>landing</title></head><body><script>
setTimeout(async () => {
  const plan = JSON.parse(sessionStorage.getItem("kvtest.plan"));
  const step = Number(sessionStorage.getItem("kvtest.step")) - 1;
  const hop = sessionStorage.getItem("kvtest.hop");
  await fetch("/__result/stay-" + step + (hop ? "-then" : ""), {method: "POST",
      body: JSON.stringify({href: location.href, bounce: sessionStorage.getItem("kolva.scope.bounce")})});
  const then = plan.steps[step].then;
  if (then && !hop) {
    sessionStorage.setItem("kvtest.hop", "1");
    location.href = then;
  } else {
    location.href = plan.start + "&back=1";
  }
}, 1200);
</script></body></html>"""

# A landing served with a sandboxing content policy: its origin is opaque,
# so reading session storage throws there.
SANDBOXED_LANDING = """<!doctype html><html><head><meta charset="utf-8"><title>sandboxed</title></head><body><script>
setTimeout(async () => {
  let storage = "readable";
  try { window.sessionStorage.getItem("x"); } catch (e) { storage = "throws " + e.name; }
  await fetch("https://app.kolva.example/__result/sandboxed-stay", {method: "POST",
      body: JSON.stringify({href: location.href, storage: storage})});
}, 1200);
</script></body></html>"""

# The pure function, run in the page: [start, here, referrer] rows.
OTHER_PANEL = ORIGIN + "/app/other"
SCOPE_TABLE = [
    ([PANEL, ORIGIN + "/", ""], PANEL),
    ([PANEL, ORIGIN, ""], PANEL),
    ([PANEL, ORIGIN + "/index.html", ""], PANEL),
    ([PANEL, ORIGIN + "/index.htm", ""], PANEL),
    ([PANEL, ORIGIN + "/home", ""], PANEL),
    ([PANEL, ORIGIN + "/home#frag", ""], PANEL),
    ([PANEL, ORIGIN + ":443/", ""], PANEL),
    ([PANEL, ORIGIN + "/Home", ""], ""),
    ([PANEL, ORIGIN + "/?auth=1", ""], ""),
    ([PANEL, ORIGIN + "/?next=", ""], ""),
    ([PANEL, ORIGIN + "/index.html?x=1&kolva_sso", ""], ""),
    ([PANEL, ORIGIN + "/?Auth=1", ""], PANEL),
    ([PANEL, ORIGIN + "/app/plotweaver", ""], ""),
    ([PANEL, ORIGIN + "/app/plotweaver/deep/page", ""], ""),
    ([PANEL, ORIGIN + "/app/plotweaverx", ""], ""),
    ([PANEL, OTHER_PANEL, ""], ""),
    ([PANEL, OTHER_PANEL, ORIGIN + "/"], PANEL),
    ([PANEL, OTHER_PANEL, ORIGIN + "/home?x=1"], PANEL),
    ([PANEL, OTHER_PANEL, ORIGIN + "/app/plotweaver"], ""),
    ([PANEL, OTHER_PANEL, "https://studio.kolva.example/"], ""),
    ([PANEL, OTHER_PANEL, "not an address"], ""),
    ([PANEL, "https://studio.kolva.example/", ""], ""),
    ([PANEL, "http://app.kolva.example/", ""], ""),
    ([PANEL, "https://app.kolva.example:8443/", ""], ""),
    ([PANEL, "https://elsewhere.example/", ""], ""),
    ([ORIGIN + "/app/browser?x=1", ORIGIN + "/", ""], ""),
    ([ORIGIN + "/app/", ORIGIN + "/", ""], ""),
    ([ORIGIN + "/studio/plotweaver", ORIGIN + "/", ""], ""),
    ([ORIGIN + "/app/plotweaver/", ORIGIN + "/", ""], ORIGIN + "/app/plotweaver/"),
    (["HTTPS://APP.kolva.example/app/plotweaver?a=%7e", ORIGIN + "/", ""], ORIGIN + "/app/plotweaver?a=%7e"),
    (["not an address", ORIGIN + "/", ""], ""),
    ([PANEL, "::", ""], ""),
]

TABLE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>table</title></head><body><script>
const rows = ROWS;
fetch("/__result/table", {method: "POST", body: JSON.stringify(
  rows.map((r) => { try { return window.__kvScopeTarget(r[0], r[1], r[2]); } catch (e) { return "threw " + e; } }))});
</script></body></html>"""


class ScopeGuard(kvtest.TestCase):
    def serve(self, steps, reset):
        srv = self.platform()
        srv.add_route(path="/app/plotweaver", file="panel.html")
        srv.add_route(path="/index.htm", file="sandboxed.html",
                      headers={"Content-Security-Policy": "sandbox allow-scripts"})
        srv.page("panel.html", PLAN_PANEL)
        srv.page("plan.json", json.dumps({"start": PANEL, "reset": reset, "steps": steps}))
        srv.page("sandboxed.html", SANDBOXED_LANDING)
        for path in ("index.html", "home", "app/plotweaver/sub", "app/plotweaver2", "app/other"):
            srv.page(path, LANDING)
        return srv

    def outcomes(self, srv, count):
        """For each step: "bounced" (the guard sent the window straight back to
        the start address) or "stayed" (with the stayed pages' addresses)."""
        out = []
        for k in range(count):
            arrived = srv.wait_result_json(f"arrive-{k + 1}", timeout=30)
            if arrived["href"] == PANEL:
                out.append("bounced")
            else:
                self.assertEqual(arrived["href"], PANEL + "&back=1")
                out.append("stayed")
        return out

    def test_launcher_landings_bounce_and_panel_pages_stay(self):
        rows = [
            ({"go": "/"}, "bounced"),
            ({"go": "/index.html"}, "bounced"),
            ({"go": "/home"}, "bounced"),
            ({"go": "/app/plotweaver/sub"}, "stayed"),
            ({"go": "/?auth=1"}, "stayed"),
            ({"go": "/?next=https%3A%2F%2Fapp.kolva.example%2Fx"}, "stayed"),
            ({"go": "/home?ticket="}, "stayed"),
            ({"go": "/app/plotweaver2"}, "stayed"),
            ({"go": "/app/other"}, "stayed"),
            # Another panel reached from a launcher page goes back.
            ({"go": "/?signin=1", "then": "/app/other"}, "bounced"),
        ]
        srv = self.serve([step for step, _ in rows], reset=True)
        self.shell()
        self.assertEqual(srv.wait_result_json("arrive-0", timeout=30)["href"], PANEL)
        got = self.outcomes(srv, len(rows))
        self.assertEqual(list(zip([s["go"] for s, _ in rows], got)),
                         [(s["go"], want) for s, want in rows])
        stayed = json.loads(srv.wait_result("stay-9"))
        self.assertEqual(stayed["href"], ORIGIN + "/?signin=1")

    def test_four_landings_within_fifteen_seconds_bounce_three_times(self):
        steps = [{"go": "/"}, {"go": "/index.html"}, {"go": "/home"}, {"go": "/"}]
        srv = self.serve(steps, reset=False)
        started = time.monotonic()
        self.shell()
        self.assertEqual(self.outcomes(srv, 4), ["bounced", "bounced", "bounced", "stayed"])
        self.assertLess(time.monotonic() - started, 15)
        stayed = srv.wait_result_json("stay-3")
        self.assertEqual(stayed["href"], ORIGIN + "/")
        record = json.loads(stayed["bounce"])
        self.assertEqual(list(record), ["n", "t"])
        self.assertEqual(record["n"], 3)

    def test_address_count_when_session_storage_throws(self):
        steps = [{"go": "/index.htm"}, {"go": "/index.htm?kvb=1"}, {"go": "/index.htm?x=&kvb=2"}]
        srv = self.serve(steps, reset=True)
        self.shell()
        self.assertEqual(srv.wait_result_json("arrive-1", timeout=30)["href"], PANEL + "&kvb=1")
        self.assertEqual(srv.wait_result_json("arrive-2", timeout=30)["href"], PANEL + "&kvb=2")
        stayed = srv.wait_result_json("sandboxed-stay", timeout=30)
        self.assertEqual(stayed["href"], ORIGIN + "/index.htm?x=&kvb=2")
        self.assertTrue(stayed["storage"].startswith("throws"), stayed)
        # The first two sandboxed landings went straight back: only the third
        # one lived long enough to report.
        self.assertFalse(os.path.exists(srv.result_path("arrive-3")))

    def test_scope_target_table_in_the_page(self):
        srv = self.platform()
        srv.page(PANEL_PATH, TABLE_PAGE.replace(
            "ROWS", kvtest._js_json([args for args, _ in SCOPE_TABLE])))
        self.shell()
        got = srv.wait_result_json("table", timeout=30)
        for (args, want), answer in zip(SCOPE_TABLE, got):
            with self.subTest(start=args[0], here=args[1], referrer=args[2]):
                self.assertEqual(answer, want)


if __name__ == "__main__":
    kvtest.main()
