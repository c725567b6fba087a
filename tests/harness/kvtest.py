"""kvtest - helpers for the shell's integration tests (python3 standard library only).

Run tests inside the harness, e.g. from CMake:
    isolated desktop --keyring /usr/bin/python3 my_test.py
and put this directory on sys.path (PYTHONPATH=$KV_HARNESS_DIR, or
sys.path.insert(0, os.environ["KV_HARNESS_DIR"])).

    import kvtest

    class OpenWindow(kvtest.TestCase):
        def test_foreign_host_refused(self):
            srv = self.platform()                       # https on 127.0.0.1:443
            srv.page("app/plotweaver", kvtest.invoke_page(
                [("kolva_open_window", {"url": "https://elsewhere.example/"})],
                name="open"))
            shell = self.shell()                        # $KV_SHELL_BIN, stubs on PATH
            answers = srv.wait_result_json("open")      # [{"ok": ...} | {"err": "..."}]
            self.assertEqual(answers, [{"err": "kolva_open_window: foreign host refused"}])

    if __name__ == "__main__":
        kvtest.main()

TestCase (a unittest.TestCase) gives each test a fresh directory `self.dir`
(kept when KV_KEEP_TEST_DIR=1) and stops everything it started:
    self.platform(routes=None, port=443, plain=False, name="platform") -> PlatformServer
    self.shell(args=(), env=None, stubs=True, binary=None)           -> Shell
    self.run_shell(args=(), env=None, timeout=30)  -> Finished(returncode, stdout_lines, stderr_lines)
    self.start(pages=None, maximized=False, args=(), env=None)
        -> (platform, shell, main X window, PageSteps): a step page as the panel
    self.stub_calls(argv0=None)     -> [{"argv0", "args"}] recorded by the stubs
    self.require_keyring()          -> fails unless run under `desktop --keyring`

PlatformServer (platform_server.py run as a child process):
    set_routes(list) / add_route(**route)    script the answers (see platform_server.py)
    page(path, html_or_bytes)                put a file under its pages directory
    url(path="/", host=PLATFORM_HOST)        "https://app.kolva.example/..."
    requests(path=None, method=None, host=None) -> logged requests (dicts)
    wait_request(path, method=None, timeout=10) -> first matching logged request
    wait_result(name, timeout=15) -> str;  wait_result_json(name, timeout=15)
    stop()

Shell (the shell binary as a child process in its own process group):
    stdout_lines, stderr_lines          captured lines (also in <dir>/shell-N.out/.err)
    wait_line(pattern, stream="any", timeout=10) -> the first line matching the regex
    wait(timeout=10) -> exit code;  alive();  pid;  stop()  (TERM, then KILL, whole group)

ListeningProcess(cmd, err_path, ready_path, what): a helper server as a child
process, started once it has written its port to --ready-file (port, stderr(),
stop()); the platform server and the sign-in tests' proxy run in one.

Other helpers: wait_until(predicate, timeout, what), shell_env(dir, overrides),
host names PLATFORM_HOST, SIBLING_HOST, DOMAIN, SUBDOMAIN_HOST,
OTHER_SUBDOMAIN_HOST, LOOKALIKE_HOST, FOREIGN_HOST; the panel's address PANEL,
its page path PANEL_PATH and its window title MAIN_TITLE.

Window helpers (need DISPLAY; a window manager for state and frames):
    find_window(title=None, pid=None, timeout=10) -> X window id (int) of the client window
    window_title(w), window_pid(w), window_state(w) -> {"maximized_vert", "fullscreen", ...}
    is_maximized(w), is_fullscreen(w), window_geometry(w) -> (x, y, width, height)
    frame_extents(w) -> (left, right, top, bottom) or None;  motif_hints(w) -> tuple or None
    is_decorated(w), wm_state(w) -> "Normal"/"Iconic"/..., active_window(), list_windows()
    screenshot(path) -> path (import -window root);  pixel(path, x, y) -> (r, g, b)

Page helper:
    invoke_page(calls, name="result", before_js="", title="kvtest") -> HTML text
        The page waits for window.__KOLVA_IPC__, runs each (cmd, args) call in order
        with await __KOLVA_IPC__.invoke(cmd, args), and POSTs the JSON array
        [{"ok": value} | {"err": text}, ...] to /__result/<name> on its own origin.
        If the interface never appears it posts {"harness_error": "..."} instead.
    step_page(title="steps", body="", channel="main") -> HTML text
        Takes its calls one at a time: PageSteps(platform, channel).call(cmd, args)
        puts call n at /step/<channel>/<n> and waits for the page's answer at
        /__result/<channel>-<n>. The page's channel is ?ch= or #ch= of its address
        when there is one. Calls "__eval" (script text) and "__sleep" (ms) run in
        the page itself; STEP_RUNNER_JS holds its call runner for other pages.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))
STUBS_DIR = os.path.join(HARNESS_DIR, "stubs")
SERVER_SCRIPT = os.path.join(HARNESS_DIR, "platform_server.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# The hosts the isolated namespace resolves to loopback.
PLATFORM_HOST = "app.kolva.example"
SIBLING_HOST = "studio.kolva.example"
DOMAIN = "kolva.example"
SUBDOMAIN_HOST = "a.b.kolva.example"
OTHER_SUBDOMAIN_HOST = "x.kolva.example"
LOOKALIKE_HOST = "evilkolva.example"
FOREIGN_HOST = "elsewhere.example"

# The panel's built-in address (the shell's start address without an
# argument), its path as a page of the stand-in, and its window's title.
PANEL = "https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13"
PANEL_PATH = "app/plotweaver"
MAIN_TITLE = "Plotweaver Studio"


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def _write_atomically(path, data):
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix=".tmp-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _require_env(name, how):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set: {how}")
    return value


# ---------------------------------------------------------------------------
# Helper servers
# ---------------------------------------------------------------------------
class ListeningProcess:
    """A helper server run as a child process, its output in `err_path`. It is
    given "--ready-file PATH" and writes its port there once it listens; the
    start waits for that (or for its end, which fails the start)."""

    def __init__(self, cmd, err_path, ready_path, what):
        self._what = what
        self._err = open(err_path, "wb")
        self.proc = subprocess.Popen([*cmd, "--ready-file", ready_path], stdin=subprocess.DEVNULL,
                                     stdout=self._err, stderr=self._err)
        try:
            wait_until(lambda: os.path.exists(ready_path) or self.proc.poll() is not None,
                       10, f"the {what} to listen")
            if self.proc.poll() is not None:
                raise AssertionError(f"{what} failed to start:\n" + self.stderr())
            with open(ready_path) as f:
                self.port = int(f.read().strip())
        except BaseException:
            self.stop()
            raise

    def stderr(self):
        self._err.flush()
        with open(self._err.name, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._err.close()


# ---------------------------------------------------------------------------
# The stand-in platform
# ---------------------------------------------------------------------------
class PlatformServer:
    def __init__(self, directory, routes=None, port=443, bind="127.0.0.1", plain=False):
        self.dir = directory
        self.port = port
        self.plain = plain
        self.script = os.path.join(directory, "script.json")
        self.log = os.path.join(directory, "requests.jsonl")
        self.pages = os.path.join(directory, "pages")
        self.results = os.path.join(directory, "results")
        os.makedirs(self.pages, exist_ok=True)
        self._routes = []
        self.set_routes(routes or [])
        cmd = [PYTHON, SERVER_SCRIPT, "--port", str(port), "--bind", bind,
               "--script", self.script, "--log", self.log, "--pages", self.pages,
               "--results", self.results]
        if plain:
            cmd.append("--plain")
        else:
            how = "run the test inside tests/harness/isolated"
            cmd += ["--cert", _require_env("KV_TEST_CERT", how),
                    "--key", _require_env("KV_TEST_KEY", how)]
        self._server = ListeningProcess(cmd, os.path.join(directory, "server.err"), os.path.join(directory, "ready"),
                                        "platform server")
        self.port = self._server.port

    # -- script ---------------------------------------------------------------
    def set_routes(self, routes):
        self._routes = list(routes)
        _write_atomically(self.script, json.dumps({"routes": self._routes}, indent=1))

    def add_route(self, **route):
        self.set_routes(self._routes + [route])

    def page(self, path, content):
        """Writes a page under the pages directory; "/x/" and "" mean index.html."""
        rel = path.lstrip("/")
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        full = os.path.join(self.pages, rel)
        _write_atomically(full, content)
        return full

    def url(self, path="/", host=PLATFORM_HOST):
        scheme = "http" if self.plain else "https"
        default = 80 if self.plain else 443
        port = "" if self.port == default else f":{self.port}"
        return f"{scheme}://{host}{port}{path}"

    # -- log and results ----------------------------------------------------------
    def requests(self, path=None, method=None, host=None):
        try:
            with open(self.log, encoding="utf-8") as f:
                lines = f.readlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            if not line.endswith("\n"):
                break  # being written
            r = json.loads(line)
            if path is not None and r["path"] != path:
                continue
            if method is not None and r["method"] != method.upper():
                continue
            if host is not None and r["host"] != host:
                continue
            out.append(r)
        return out

    def wait_request(self, path, method=None, timeout=10, host=None):
        found = wait_until(lambda: self.requests(path, method, host), timeout,
                           f"a {method or 'any'} request for {path}")
        return found[0]

    def result_path(self, name):
        return os.path.join(self.results, name)

    def wait_result(self, name, timeout=15):
        path = self.result_path(name)
        wait_until(lambda: os.path.exists(path), timeout, f"result {name!r}")
        with open(path, encoding="utf-8") as f:
            return f.read()

    def wait_result_json(self, name, timeout=15):
        return json.loads(self.wait_result(name, timeout))

    def stop(self):
        self._server.stop()


# ---------------------------------------------------------------------------
# The shell under test
# ---------------------------------------------------------------------------
class Shell:
    _count = 0

    def __init__(self, directory, args=(), env=None, stubs=True, binary=None, cwd=None):
        binary = binary or _require_env(
            "KV_SHELL_BIN", "pass the shell's path (e.g. ENVIRONMENT KV_SHELL_BIN=$<TARGET_FILE:...>)")
        Shell._count += 1
        base = os.path.join(directory, f"shell-{Shell._count}")
        self.stdout_lines = []
        self.stderr_lines = []
        self._cond = threading.Condition()
        full_env = shell_env(directory, env, stubs)
        self.proc = subprocess.Popen([binary, *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=full_env, cwd=cwd or directory,
                                     start_new_session=True)
        self.pid = self.proc.pid
        self._readers = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self.stdout_lines, base + ".out"),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr_lines, base + ".err"),
                             daemon=True),
        ]
        for t in self._readers:
            t.start()

    def _read(self, pipe, lines, copy_path):
        with open(copy_path, "wb") as copy:
            for raw in iter(pipe.readline, b""):
                copy.write(raw)
                copy.flush()
                with self._cond:
                    lines.append(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
                    self._cond.notify_all()
        pipe.close()

    def output(self):
        with self._cond:
            return ("--- stdout ---\n" + "\n".join(self.stdout_lines) +
                    "\n--- stderr ---\n" + "\n".join(self.stderr_lines))

    def wait_line(self, pattern, stream="any", timeout=10):
        """Returns the first captured line (of "stdout", "stderr" or "any") that
        matches the regular expression."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                pools = {"stdout": [self.stdout_lines], "stderr": [self.stderr_lines],
                         "any": [self.stdout_lines, self.stderr_lines]}[stream]
                for lines in pools:
                    for line in lines:
                        if rx.search(line):
                            return line
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(min(left, 0.2))
        raise AssertionError(f"no {stream} line matched {pattern!r} within {timeout}s\n" + self.output())

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=10):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"shell still running after {timeout}s\n" + self.output()) from None
        for t in self._readers:
            t.join(2)
        return rc

    def stop(self):
        """Stops the shell and everything it started (its process group)."""
        for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(self.pid, signal.SIGKILL)  # children left in the group
        except ProcessLookupError:
            pass
        for t in self._readers:
            t.join(2)


class Finished:
    def __init__(self, returncode, stdout_lines, stderr_lines):
        self.returncode = returncode
        self.stdout_lines = stdout_lines
        self.stderr_lines = stderr_lines

    def __repr__(self):
        return f"Finished(rc={self.returncode}, stdout={self.stdout_lines!r}, stderr={self.stderr_lines!r})"


def shell_env(directory, overrides=None, stubs=True):
    """The environment the shell runs with: ours, the stubs first on PATH
    (recording to <directory>/stub-calls.jsonl), then the overrides (a value of
    None removes the variable)."""
    env = dict(os.environ)
    if stubs:
        env["PATH"] = STUBS_DIR + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["KV_STUB_LOG"] = os.path.join(directory, "stub-calls.jsonl")
    for k, v in (overrides or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = str(v)
    return env


def read_stub_calls(directory, argv0=None):
    try:
        with open(os.path.join(directory, "stub-calls.jsonl"), encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.endswith("\n")]
    except FileNotFoundError:
        return []
    return [c for c in calls if argv0 is None or c["argv0"] == argv0]


# ---------------------------------------------------------------------------
# Windows (X11 via xprop / xdotool / xwininfo)
# ---------------------------------------------------------------------------
def _x(*cmd):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None


def _prop(window, name):
    """Raw value text of a window property ('' when unset, None when no window)."""
    out = _x("xprop", "-id", str(window), "-notype", name)
    if out is None:
        return None
    line = out.strip()
    if "not found" in line or "no such atom" in line:
        return ""
    for sep in (" = ", ":"):
        if sep in line:
            return line.split(sep, 1)[1].strip()
    return ""


def _unquote(value):
    if not value or not value.startswith('"'):
        return value or ""
    try:
        return json.loads(value)  # xprop quotes like C: \" and \\ escapes
    except ValueError:
        return value.strip('"')


def list_windows():
    """Visible client windows: the window manager's client list when one runs,
    else every mapped window with a name."""
    out = _x("xprop", "-root", "-notype", "_NET_CLIENT_LIST")
    ids = []
    if out and "#" in out:
        ids = [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out.split("#", 1)[1])]
    if not ids:
        out = _x("xdotool", "search", "--onlyvisible", "--name", ".")
        ids = [int(w) for w in (out or "").split()]
    return ids


def window_title(window):
    title = _unquote(_prop(window, "_NET_WM_NAME"))
    return title or _unquote(_prop(window, "WM_NAME"))


def window_pid(window):
    v = _prop(window, "_NET_WM_PID")
    return int(v) if v and v.isdigit() else None


def find_window(title=None, pid=None, timeout=10):
    """The first visible client window with this exact title and/or owned by
    this process id."""
    def look():
        for w in list_windows():
            if title is not None and window_title(w) != title:
                continue
            if pid is not None and window_pid(w) != pid:
                continue
            return w
        return None
    return wait_until(look, timeout, f"a window (title={title!r}, pid={pid})", interval=0.1)


def window_state(window):
    """_NET_WM_STATE as lower-case names: {"maximized_vert", "maximized_horz", "fullscreen", ...}."""
    v = _prop(window, "_NET_WM_STATE") or ""
    return {s.strip().replace("_NET_WM_STATE_", "").lower() for s in v.split(",") if s.strip()}


def is_maximized(window):
    return {"maximized_vert", "maximized_horz"} <= window_state(window)


def is_fullscreen(window):
    return "fullscreen" in window_state(window)


def wm_state(window):
    """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn" or None."""
    out = _x("xprop", "-id", str(window), "WM_STATE")
    m = re.search(r"window state: (\w+)", out or "")
    return m.group(1) if m else None


def window_geometry(window):
    """(x, y, width, height) of the client area, in root coordinates."""
    out = _x("xwininfo", "-id", str(window))
    if out is None:
        raise AssertionError(f"no window {window:#x}")

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
            field("Width"), field("Height"))


def frame_extents(window):
    v = _prop(window, "_NET_FRAME_EXTENTS")
    return tuple(int(x) for x in v.split(",")) if v else None


def motif_hints(window):
    v = _prop(window, "_MOTIF_WM_HINTS")
    return tuple(int(x, 0) for x in v.split(",")) if v else None


def is_decorated(window):
    """False when the client asked for no decorations (_MOTIF_WM_HINTS with the
    decorations flag and value 0) or the window manager gave it no frame."""
    hints = motif_hints(window)
    if hints and len(hints) >= 3 and hints[0] & 0x2 and hints[2] == 0:
        return False
    extents = frame_extents(window)
    if extents is not None and not any(extents):
        return False
    return True


def active_window():
    out = _x("xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW")
    m = re.search(r"0x[0-9a-fA-F]+", out or "")
    v = int(m.group(0), 16) if m else 0
    return v or None


def screenshot(path):
    """Saves the whole screen (what a user would see) as an image."""
    r = subprocess.run(["import", "-window", "root", path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise AssertionError("screenshot failed: " + r.stderr.decode(errors="replace"))
    return path


def pixel(path, x, y):
    """(r, g, b) 0-255 of one pixel of an image file."""
    out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    m = re.search(r"\((\d+(?:\.\d+)?)%?,(\d+(?:\.\d+)?)%?,(\d+(?:\.\d+)?)%?", out.splitlines()[-1])
    return tuple(int(float(v)) for v in m.groups())


# ---------------------------------------------------------------------------
# Test pages
# ---------------------------------------------------------------------------
def _js_json(value):
    # Safe inside <script>: no "</script>" or "<!--" can close or confuse it.
    return (json.dumps(value).replace("<", "\\u003c").replace(">", "\\u003e")
            .replace("\u2028", "\\u2028").replace("\u2029", "\\u2029"))


def invoke_page(calls, name="result", before_js="", title="kvtest", wait_ms=10000):
    """HTML that runs the calls through the page interface and reports back.

    calls: a list of (command, args) pairs; args is any JSON value (usually a dict).
    The answers are POSTed to /__result/<name> as
    [{"ok": value} | {"err": text}, ...], one per call, in order. before_js runs
    first (inside the async function, so it may await).
    """
    if not re.fullmatch(r"[A-Za-z0-9_-][A-Za-z0-9._-]*", name):
        raise ValueError(f"bad result name {name!r}")
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body><p id="status">running</p>
<script>
(async () => {{
  const calls = {_js_json([[c, a] for c, a in calls])};
  const report = (value) => fetch("/__result/{name}", {{
      method: "POST", keepalive: true, headers: {{"Content-Type": "text/plain"}}, body: JSON.stringify(value)}});
  const deadline = Date.now() + {int(wait_ms)};
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke) && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 25));
  if (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke)) {{
    await report({{harness_error: "window.__KOLVA_IPC__ is missing"}});
    document.title = "kvtest-missing-ipc";
    return;
  }}
  try {{
{before_js}
  }} catch (e) {{
    await report({{harness_error: "before_js threw: " + String(e)}});
    return;
  }}
  const answers = [];
  for (const [cmd, args] of calls) {{
    try {{
      const value = await window.__KOLVA_IPC__.invoke(cmd, args);
      answers.push({{ok: value === undefined ? null : value}});
    }} catch (e) {{
      answers.push({{err: typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e)}});
    }}
  }}
  await report(answers);
  document.getElementById("status").textContent = "done";
  document.title = "kvtest-done-{name}";
}})();
</script></body></html>
"""


# Runs one call in a page: "__sleep" waits args ms, "__eval" runs args as the
# body of an async function, anything else goes to the interface (args of the
# form {"__bytes__": [..]} as a Uint8Array). {"ok": value} or {"err": text}.
STEP_RUNNER_JS = """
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
"""

# The page's channel is ?ch= or #ch= of its address, else %CH%. It fetches
# /step/<ch>/<n> until the test has put call n there, runs it and posts the
# answer to /__result/<ch>-<n>. Without the interface it posts
# {"harness_error": ...} as the answer to call 0.
_STEP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>%TITLE%</title></head><body>%BODY%<script>
""" + STEP_RUNNER_JS + """
(async () => {
  const ch = new URLSearchParams(location.search).get("ch") ||
      new URLSearchParams(location.hash.slice(1)).get("ch") || "%CH%";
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


def step_page(title="steps", body="", channel="main"):
    """A page that takes its calls one at a time from PageSteps; body is HTML
    put before its script."""
    if not re.fullmatch(r"[A-Za-z0-9_-]+", channel):
        raise ValueError(f"bad channel {channel!r}")
    return _STEP_PAGE.replace("%TITLE%", title).replace("%CH%", channel).replace("%BODY%", body)


class PageSteps:
    """Feeds calls one at a time to a step page of one channel and returns
    the answers."""

    def __init__(self, srv, channel="main"):
        self.srv = srv
        self.channel = channel
        self.n = 0

    def send(self, command, args=None):
        """Puts a call in place without waiting for its answer; returns its result name."""
        n = self.n
        self.n += 1
        self.srv.add_route(path=f"/step/{self.channel}/{n}",
                           body={"json": [command, {} if args is None else args]})
        return f"{self.channel}-{n}"

    def call(self, command, args=None, timeout=20):
        return self.srv.wait_result_json(self.send(command, args), timeout)

    def eval(self, body, timeout=20):
        """Runs script text in the step page (its "__eval" step) and returns the answer."""
        return self.call("__eval", body, timeout)


# ---------------------------------------------------------------------------
# unittest glue
# ---------------------------------------------------------------------------
class TestCase(unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix=f"kvtest-{self._testMethodName}-")
        if not os.environ.get("KV_KEEP_TEST_DIR"):
            self.addCleanup(shutil.rmtree, self.dir, True)
        else:
            self.addCleanup(print, f"\nkept test directory {self.dir}", file=sys.stderr)

    def platform(self, routes=None, port=443, plain=False, name="platform"):
        d = os.path.join(self.dir, name)
        os.makedirs(d, exist_ok=True)
        srv = PlatformServer(d, routes=routes, port=port, plain=plain)
        self.addCleanup(srv.stop)
        return srv

    def shell(self, args=(), env=None, stubs=True, binary=None):
        sh = Shell(self.dir, args, env, stubs, binary)
        self.addCleanup(sh.stop)
        self.addCleanup(self._dump_on_failure, sh)
        return sh

    def start(self, pages=None, maximized=False, args=(), env=None):
        """The stand-in platform with a step page as the panel (and pages,
        {path: content}), the shell on it and its main window:
        (platform, shell, X window, PageSteps of the panel's channel "main")."""
        srv = self.platform()
        srv.page(PANEL_PATH, step_page())
        for path, content in (pages or {}).items():
            srv.page(path, content)
        sh = self.shell(args, env)
        w = find_window(title=MAIN_TITLE, pid=sh.pid, timeout=30)
        if maximized:
            wait_until(lambda: is_maximized(w), 10, "the main window maximized")
        return srv, sh, w, PageSteps(srv)

    def run_shell(self, args=(), env=None, timeout=30, stubs=True, binary=None):
        """Runs the shell to its end (command-line modes): Finished(returncode, lines...)."""
        sh = self.shell(args, env, stubs, binary)
        rc = sh.wait(timeout)
        return Finished(rc, list(sh.stdout_lines), list(sh.stderr_lines))

    def _failed(self):
        # Cleanups run after the test's outcome is in the result.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.failures + result.errors)

    def _dump_on_failure(self, sh):
        if self._failed() or os.environ.get("KV_SHOW_SHELL_OUTPUT"):
            print(f"\n[shell pid {sh.pid}]\n{sh.output()}", file=sys.stderr)

    def stub_calls(self, argv0=None):
        return read_stub_calls(self.dir, argv0)

    def require_keyring(self):
        _require_env("KV_KEYRING_PID", "run the test under tests/harness/desktop --keyring")


SKIP_STATUS = 77  # CTest shows it as "skipped" (SKIP_RETURN_CODE of kv_integration_test)


def main():
    """Runs the tests of the calling script. Beyond unittest's own verdict: a
    run in which no test ran (a -k pattern that matches nothing) fails, and a
    run with a skipped test and no failure ends with status 77."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun == 0:
        sys.stderr.write("no test matches the selection\n")
        sys.exit(1)
    if result.skipped:
        sys.stderr.write(f"{len(result.skipped)} test(s) skipped: the run counts as skipped\n")
        sys.exit(SKIP_STATUS)
    sys.exit(0)
