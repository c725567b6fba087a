"""Shared pieces of the window-command tests: a page that takes its calls one
at a time from the stand-in platform, so a test can look at the real window
between two calls."""
import json

import kvtest

PANEL = "https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13"
PANEL_PATH = "app/plotweaver"
MAIN_TITLE = "Plotweaver Studio"
SCREEN = (1920, 1080)

# The page reads its channel from ?ch= or #ch= (the panel page itself is
# "main"), then
# fetches /step/<ch>/<n> until the test has put a call there, runs it and
# posts {"ok": value} or {"err": text} to /__result/<ch>-<n>. A call named
# "__eval" runs its argument as the body of an async function instead.
DRIVER = """<!doctype html><html><head><meta charset="utf-8"><title>%TITLE%</title></head><body><script>
(async () => {
  const ch = new URLSearchParams(location.search).get("ch") ||
      new URLSearchParams(location.hash.slice(1)).get("ch") || "main";
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)) await sleep(25);
  for (let n = 0; ; n++) {
    let step;
    for (;;) {
      const r = await fetch("/step/" + ch + "/" + n, {cache: "no-store"});
      if (r.ok) { step = await r.json(); break; }
      await sleep(40);
    }
    const [cmd, args] = step;
    let answer;
    try {
      const value = cmd === "__eval"
          ? await (new Function("return (async () => {" + args + "})()"))()
          : await window.__KOLVA_IPC__.invoke(cmd, args);
      answer = {ok: value === undefined ? null : value};
    } catch (e) {
      answer = {err: typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e)};
    }
    await fetch("/__result/" + ch + "-" + n, {method: "POST", body: JSON.stringify(answer)});
  }
})();
</script></body></html>"""


def driver_page(title="driver"):
    return DRIVER.replace("%TITLE%", title)


# Runs calls in the page of one channel and returns their answers.
Driver = kvtest.PageSteps


def settle(window, what, predicate, timeout=10):
    """Waits until predicate(window) holds and returns the client geometry."""
    kvtest.wait_until(lambda: predicate(window), timeout, what)
    return kvtest.window_geometry(window)


def size_is(width, height):
    return lambda w: kvtest.window_geometry(w)[2:] == (width, height)


def dumps(value):
    return json.dumps(value, ensure_ascii=False)
