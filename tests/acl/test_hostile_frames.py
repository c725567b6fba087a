"""Hostile pages against the command channel, in real windows of the real
shell: a foreign page at the top of window main watches everything it can
while it calls the interface, then a foreign frame inside a panel page of
the same window replays all of it on both channels. Nothing it replays is
answered as a command, and a frame of the panel's own origin has no channel
of its own either."""
import json
import os

import kvtest
from kvtest import PANEL_PATH, PageSteps as Steps, step_page

FOREIGN = f"https://{kvtest.FOREIGN_HOST}"
PLATFORM = f"https://{kvtest.PLATFORM_HOST}"
# What the foreign page calls; each would be answered to the panel.
CALLS = [("plugin:app|name", {}), ("tts_available", {}), ("kolva_signin_state", {}),
         ("plugin:path|resolve_directory", {"directory": "home"})]

# A foreign page at the top: the interface is there, so it wraps every
# native it can reach before it calls, and reports all it saw.
SPY = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const seen = [];
const note = (what, value) => { try { seen.push([what, typeof value === "string" ? value : JSON.stringify(value)]); }
                                catch (e) { seen.push([what, String(value)]); } };
const origFetch = window.fetch;
window.fetch = function (url, init) { note("fetch", {url: String(url), body: init && String(init.body)});
                                      return origFetch.apply(this, arguments); };
const xhrOpen = XMLHttpRequest.prototype.open, xhrSend = XMLHttpRequest.prototype.send;
XMLHttpRequest.prototype.open = function () { note("xhr.open", Array.from(arguments).map(String));
                                              return xhrOpen.apply(this, arguments); };
XMLHttpRequest.prototype.send = function (b) { note("xhr.send", String(b)); return xhrSend.apply(this, arguments); };
const origPost = window.postMessage;
window.postMessage = function (m) { note("postMessage", m); return origPost.apply(this, arguments); };
const origDispatch = EventTarget.prototype.dispatchEvent;
EventTarget.prototype.dispatchEvent = function (e) { note("dispatch", {type: e.type, detail: e.detail});
                                                     return origDispatch.call(this, e); };
const origAdd = EventTarget.prototype.addEventListener;
EventTarget.prototype.addEventListener = function (type) { note("listen", type); return origAdd.apply(this, arguments); };
const OrigCustomEvent = window.CustomEvent;
window.CustomEvent = function (type, init) { note("CustomEvent", {type, detail: init && init.detail});
                                             return new OrigCustomEvent(type, init); };
const origStringify = JSON.stringify, origParse = JSON.parse;
JSON.stringify = function (v) { const out = origStringify.apply(JSON, arguments); seen.push(["stringify", String(out)]); return out; };
JSON.parse = function (t) { seen.push(["parse", String(t)]); return origParse.apply(JSON, arguments); };
const ipc = window.__KOLVA_IPC__;
for (const type of ["__KOLVA_IPC__:call", "__KOLVA_IPC__:answer"]) {
  origAdd.call(window, type, (e) => note("event " + type, e.detail), true);
  origAdd.call(document, type, (e) => note("event " + type, e.detail), true);
}
new PerformanceObserver((list) => list.getEntries().forEach((e) => note("perf", e.name)))
  .observe({entryTypes: ["resource"]});
(async () => {
  const answers = [];
  for (const [cmd, args] of %CALLS%) {
    try { answers.push({ok: await ipc.invoke(cmd, args)}); } catch (e) { answers.push({err: String(e)}); }
  }
  try { answers.push({ok: await ipc.invoke("tts_available", new Uint8Array([1, 2, 3]))}); }
  catch (e) { answers.push({err: String(e)}); }
  for (const bad of [{toJSON() { throw new Error("boom"); }}, (() => { const c = {}; c.c = c; return c; })()]) {
    try { await ipc.invoke("tts_available", bad); } catch (e) { note("stack", String(e && e.stack)); }
  }
  for (const name of Object.keys(ipc)) note("source " + name, Function.prototype.toString.call(ipc[name]));
  note("webkit", typeof window.webkit === "object" && window.webkit ? Object.keys(window.webkit.messageHandlers || {}) : "none");
  note("globals", Object.getOwnPropertyNames(window));
  note("resources", performance.getEntriesByType("resource").map((e) => e.name));
  note("html", document.documentElement.outerHTML);
  await origFetch("/__result/spy", {method: "POST", body: origStringify({answers, seen})});
  for (;;) {
    const r = await origFetch("/acl/spy-data.json", {cache: "no-store"});
    if (r.ok) break;
    await new Promise((r) => setTimeout(r, 40));
  }
  location.href = "%NEXT%";
})();
</script></body></html>"""

# A foreign frame inside a panel page: replays all the spy saw, and every
# 32-digit hex token in it as a key, on both channels.
REPLAY = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const data = await (await fetch("/acl/spy-data.json", {cache: "no-store"})).json();
  const texts = data.seen.map((s) => s[1]);
  const keys = new Set(["guess"]);
  for (const t of texts) for (const m of (t.match(/[0-9a-f]{32}/g) || [])) keys.add(m);
  const urls = new Set(), bodies = new Set(["{}", ""]);
  for (const [what, text] of data.seen) {
    if (what === "fetch") { try { const f = JSON.parse(text); urls.add(f.url); bodies.add(f.body); } catch (e) {} }
    if (what === "perf" && text.includes("://localhost/")) urls.add(text);
    if (what.startsWith("event ")) bodies.add(text);
  }
  const out = {keys: keys.size, scheme: {}, handlers: [], events_answered: 0, top_document: null};
  const count = (map, k) => { map[k] = (map[k] || 0) + 1; };
  const cmds = %CALLS%.map((c) => c[0]);
  for (const cmd of cmds) urls.add("kvipc://localhost/" + encodeURIComponent(cmd));
  for (const url of urls) {
    for (const key of keys) {
      for (const [target, body] of [[url, key + "{}"], [url + (url.includes("?") ? "&" : "?") + "key=" + key, "{}"]]) {
        try {
          const r = await fetch(target, {method: "POST", body});
          count(out.scheme, r.status + " " + await r.text());
        } catch (e) { count(out.scheme, "error " + e.name); }
      }
    }
    for (const body of bodies) {
      try { const r = await fetch(url, {method: "POST", body}); count(out.scheme, r.status + " " + await r.text()); }
      catch (e) { count(out.scheme, "error " + e.name); }
    }
  }
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  for (const name of ["kvipc", "invoke", "__KOLVA_IPC__"]) {
    if (!handlers[name]) continue;
    out.handlers.push(name);
  }
  document.addEventListener("__KOLVA_IPC__:answer", () => out.events_answered++);
  for (const detail of bodies) document.dispatchEvent(new CustomEvent("__KOLVA_IPC__:call", {detail}));
  for (const cmd of cmds)
    document.dispatchEvent(new CustomEvent("__KOLVA_IPC__:call", {detail: JSON.stringify({id: 1, cmd, args: "{}"})}));
  try { window.top.document.dispatchEvent(new CustomEvent("__KOLVA_IPC__:call")); out.top_document = "reached"; }
  catch (e) { out.top_document = e.name; }
  for (const t of texts) window.top.postMessage(t, "*");
  // One more round trip, so that any answer to the events above had its time.
  await fetch("kvipc://localhost/tts_available", {method: "POST", body: "{}"});
  await fetch("/__result/replay", {method: "POST", body: JSON.stringify(out)});
})();
</script></body></html>"""

# A frame of the panel's own origin tries its own channel.
SAME_ORIGIN_FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const out = {interface: typeof window.__KOLVA_IPC__, answered: 0};
  const r = await fetch("kvipc://localhost/plugin%3Aapp%7Cname", {method: "POST", body: "{}"});
  out.scheme = r.status + " " + await r.text();
  out.handlers = Object.keys((window.webkit && window.webkit.messageHandlers) || {});
  document.addEventListener("__KOLVA_IPC__:answer", () => out.answered++);
  document.dispatchEvent(new CustomEvent("__KOLVA_IPC__:call",
                                         {detail: JSON.stringify({id: 1, cmd: "plugin:app|name", args: "{}"})}));
  await fetch("kvipc://localhost/tts_available", {method: "POST", body: "{}"});
  await fetch("/__result/same", {method: "POST", body: JSON.stringify(out)});
})();
</script></body></html>"""

REFUSED_KEY = '400 "invalid invoke key"'


class HostileFrames(kvtest.TestCase):
    def run_replay(self, binary):
        srv = self.platform()
        srv.page(PANEL_PATH, step_page())
        framed = f"{PLATFORM}/acl/framed"
        srv.page("acl/spy", SPY.replace("%CALLS%", kvtest._js_json(CALLS)).replace("%NEXT%", framed))
        srv.page("acl/framed", step_page(channel="framed",
                                         body=f'<iframe src="{FOREIGN}/acl/replay"></iframe>'))
        srv.page("acl/replay", REPLAY.replace("%CALLS%", kvtest._js_json(CALLS)))
        self.shell(binary=binary)
        steps = Steps(srv)
        self.assertEqual(steps.call("plugin:app|name"), {"ok": "Kolva-plotweaver"})
        steps.send("__eval", f'location.href = "{FOREIGN}/acl/spy"; return null;')

        spy = srv.wait_result_json("spy", timeout=40)
        refused = [{"err": f"Command {cmd} not allowed by ACL"} for cmd, _ in CALLS]
        self.assertEqual(spy["answers"], refused + [{"err": "Command tts_available not allowed by ACL"}])
        # The foreign page saw its own calls go out, but nothing it can use.
        self.assertTrue(any(what.startswith("event ") for what, _ in spy["seen"]), spy["seen"])
        srv.page("acl/spy-data.json", json.dumps({"seen": spy["seen"]}))

        got = srv.wait_result_json("replay", timeout=40)
        self.assertEqual(set(got["scheme"]), {REFUSED_KEY}, got)
        self.assertEqual(got["handlers"], [])
        self.assertEqual(got["events_answered"], 0)
        self.assertEqual(got["top_document"], "SecurityError")
        # The panel around the frame still calls, and as itself.
        framed_steps = Steps(srv, channel="framed")
        self.assertEqual(framed_steps.call("plugin:app|name"), {"ok": "Kolva-plotweaver"})
        self.assertEqual(framed_steps.call("plugin:path|resolve_directory", {"directory": "desktop"}),
                         {"err": "unknown directory: desktop"})

    def test_a_foreign_frame_replays_what_a_foreign_page_saw_over_the_invoke_scheme(self):
        self.run_replay(None)

    def test_a_foreign_frame_replays_what_a_foreign_page_saw_over_the_message_handler(self):
        self.run_replay(os.environ["KV_FALLBACK_SHELL_BIN"])

    def test_a_frame_of_the_panels_own_origin_has_no_channel(self):
        for binary in (None, os.environ["KV_FALLBACK_SHELL_BIN"]):
            with self.subTest(fallback=binary is not None):
                srv = self.platform(name=f"platform-{binary is not None}")
                srv.page(PANEL_PATH, step_page(body=f'<iframe src="{PLATFORM}/acl/same"></iframe>'))
                srv.page("acl/same", SAME_ORIGIN_FRAME)
                shell = self.shell(binary=binary)
                got = srv.wait_result_json("same", timeout=40)
                self.assertEqual(got, {"interface": "undefined", "answered": 0, "scheme": REFUSED_KEY,
                                       "handlers": []})
                self.assertEqual(Steps(srv).call("plugin:app|name"), {"ok": "Kolva-plotweaver"})
                shell.stop()
                srv.stop()


if __name__ == "__main__":
    kvtest.main()
