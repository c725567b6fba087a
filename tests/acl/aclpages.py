"""Pages of the permission tests: a page that runs a list of calls, reports
the answers to its own origin and then goes on to the next address, and a
page that takes its calls one at a time from the stand-in platform."""
import json

import kvtest

PANEL = "https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13"
PANEL_PATH = "app/plotweaver"
MAIN_TITLE = "Plotweaver Studio"

# A call's args of the form {"__bytes__": [..]} are sent as a Uint8Array.
_RUNNER = """
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const toArgs = (a) => (a && typeof a === "object" && Array.isArray(a.__bytes__)) ? new Uint8Array(a.__bytes__) : a;
const errText = (e) => typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e);
async function waitForInterface() {
  const deadline = Date.now() + 10000;
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke) && Date.now() < deadline) await sleep(25);
  return !!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke);
}
async function runCall(cmd, args) {
  try {
    if (cmd === "__sleep") { await sleep(args); return {ok: null}; }
    if (cmd === "__eval") return {ok: await (new Function("return (async () => {" + args + "})()"))()};
    const value = await window.__KOLVA_IPC__.invoke(cmd, toArgs(args));
    return {ok: value === undefined ? null : value};
  } catch (e) {
    return {err: errText(e)};
  }
}
// Whether the invoke scheme is reachable from this page at all (a content
// policy may block it, and the interface then uses its message handler).
async function schemeReachable() {
  try { await fetch("kvipc://localhost/probe", {method: "POST", body: "{}"}); return true; }
  catch (e) { return false; }
}
"""


def chain_page(calls, name, next_url=None, title="acl"):
    """Runs the calls, POSTs {"scheme": bool, "answers": [...]} to
    /__result/<name> on its own origin, then loads next_url."""
    go = f"location.href = {json.dumps(next_url)};" if next_url else ""
    return f"""<!doctype html><html><head><meta charset="utf-8"><title>{title}</title></head><body><script>
{_RUNNER}
(async () => {{
  const report = (v) => fetch("/__result/{name}", {{method: "POST", body: JSON.stringify(v)}});
  if (!(await waitForInterface())) {{ await report({{harness_error: "no interface"}}); return; }}
  const scheme = await schemeReachable();
  const answers = [];
  for (const [cmd, args] of {kvtest._js_json([[c, a] for c, a in calls])}) answers.push(await runCall(cmd, args));
  await report({{scheme, answers}});
  {go}
}})();
</script></body></html>"""


# Takes call n of its channel from /step/<ch>/<n> once the test puts it there.
STEP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>%TITLE%</title></head><body>%BODY%<script>
""" + _RUNNER + """
(async () => {
  const ch = "%CH%";
  if (!(await waitForInterface())) {
    await fetch("/__result/" + ch + "-0", {method: "POST", body: JSON.stringify({harness_error: "no interface"})});
    return;
  }
  for (let n = 0; ; n++) {
    let step;
    for (;;) {
      const r = await fetch("/step/" + ch + "/" + n, {cache: "no-store"});
      if (r.ok) { step = await r.json(); break; }
      await sleep(40);
    }
    const answer = await runCall(step[0], step[1]);
    await fetch("/__result/" + ch + "-" + n, {method: "POST", body: JSON.stringify(answer)});
  }
})();
</script></body></html>"""


def step_page(channel="main", title="acl-steps", body=""):
    return STEP_PAGE.replace("%TITLE%", title).replace("%CH%", channel).replace("%BODY%", body)


# Runs calls one at a time in a step page and returns their answers.
Steps = kvtest.PageSteps
