"""Pages of the permission tests: a page that runs a list of calls, reports
the answers to its own origin and then goes on to the next address."""
import json

import kvtest

# Whether the page's own scripts reach the invoke scheme: a content policy may
# block them, which leaves the channel's bridge, in a world of its own, alone.
_SCHEME_PROBE = """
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
{kvtest.STEP_RUNNER_JS}
{_SCHEME_PROBE}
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
