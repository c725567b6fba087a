"""Shared pieces of the sign-in tests: the secret-store tool, records, the
sign-in directory and the stand-in platform's sign-on answers."""
import json
import os
import re
import subprocess
import time

import kvtest

TOOL = os.environ.get("KV_SIGNIN_TOOL", "")
LOCK_HELPER = os.environ.get("KV_LOCK_HELPER", "")
USER = "user_1"
REFRESH = "refresh-token-0000000001"
ROTATED = "rotated-refresh-token-0002"
SESSION = "session-token-abc"
TICKET = "ticket-0123456789abcdef"


def record_text(user=USER, token=REFRESH, v=1):
    return json.dumps({"v": v, "user_id": user, "refresh_token": token, "updated_at": 5},
                      separators=(",", ":"))


def tool(*args, timeout=20):
    return subprocess.run([TOOL, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, text=True)


def store(text):
    r = tool("store", text)
    assert r.returncode == 0, r.stderr


def stored():
    """The entry's secret as a dict (or raw text when it is no JSON), None when absent."""
    r = tool("load")
    assert r.returncode == 0, r.stderr
    text = r.stdout.rstrip("\n")
    if text == "<none>":
        return None
    try:
        return json.loads(text)
    except ValueError:
        return text


class LockHolder:
    """Another process that holds the device lock for ms milliseconds (the
    sign-in library's own lock tests use the same helper)."""

    def __init__(self, directory, ms):
        self.proc = subprocess.Popen([LOCK_HELPER, "hold", directory, str(ms)], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        assert line == "held", f"lock holder said {line!r}"

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def refresh_route(status=200, body=None, times=None):
    r = {"method": "POST", "path": "/api/auth/refresh", "status": status,
         "body": {"json": body if body is not None else {"token": SESSION, "refreshToken": ROTATED}}}
    if times:
        r["times"] = times
    return r


def ticket_route(status=200, body=None, times=None):
    r = {"method": "POST", "path": "/api/sso/ticket", "status": status,
         "body": {"json": body if body is not None else {"ticket": TICKET}}}
    if times:
        r["times"] = times
    return r


def session_route(status=200, body=None, times=None):
    body = body if body is not None else {"user": {"id": "minted_user"}, "token": "t", "refreshToken": "minted-refresh-token-01"}
    r = {"method": "POST", "path": "/api/sso/client-session", "status": status, "body": {"json": body}}
    if times:
        r["times"] = times
    return r


LOGOUT_ROUTE = {"method": "POST", "path": "/api/auth/logout", "status": 204, "body": ""}

# Reports the page's address and start address, under a name unique to this load.
REPORT_LOAD = """<!doctype html><html><head><meta charset="utf-8"><title>load</title></head><body><script>
fetch("/__result/load-" + Date.now() + "-" + Math.floor(Math.random() * 1e6), {method: "POST",
  body: JSON.stringify({href: location.href, panel: window.__KV_PANEL_URL, cookie: document.cookie,
                        at: Date.now()})});
</script></body></html>"""


def loads(srv):
    """Every REPORT_LOAD report so far, oldest first."""
    out = []
    try:
        names = os.listdir(srv.results)
    except FileNotFoundError:
        return out
    for n in names:
        if n.startswith("load-"):
            with open(os.path.join(srv.results, n), encoding="utf-8") as f:
                out.append(json.load(f))
    return sorted(out, key=lambda r: r["at"])


def wait_loads(srv, count, timeout=30):
    return kvtest.wait_until(lambda: (lambda l: l if len(l) >= count else None)(loads(srv)), timeout,
                             f"{count} page load(s)")


def signin_env(test, **extra):
    d = os.path.join(test.dir, "signin")
    env = {"KOLVA_SIGNIN_DIR": d}
    env.update(extra)
    return env


def log_lines(shell):
    return [l for l in shell.stderr_lines if l.startswith("[kolva-signin] ")]


def api_requests(srv):
    """The sign-on calls (POSTs under /api/) the platform received."""
    return [r for r in srv.requests(method="POST") if r["path"].startswith("/api/")]


def marker(directory):
    try:
        with open(os.path.join(directory, "signed-out-at"), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_marker(directory, value):
    os.makedirs(directory, mode=0o700, exist_ok=True)
    with open(os.path.join(directory, "signed-out-at"), "w") as f:
        f.write(f"{value}\n")


def now_ms():
    return int(time.time() * 1000)


# -- the keyring as the desktop has it -----------------------------------------
SECRETS = ["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets"]
SERVICE_PATH = ["--object-path", "/org/freedesktop/secrets"]
LOGIN = "/org/freedesktop/secrets/collection/login"
LOOKUP = ["service", "zz.kolva.desktop.signin", "username", "shared", "target", "default"]


def gdbus(*args):
    r = subprocess.run([*SECRETS, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
    assert r.returncode == 0, r.stderr
    return r.stdout


def lock_keyring():
    gdbus(*SERVICE_PATH, "--method", "org.freedesktop.Secret.Service.Lock", f"['{LOGIN}']")


def entry_items():
    """(unlocked, locked): the item paths that match the three lookup
    attributes, read over D-Bus without anything that could prompt."""
    out = gdbus(*SERVICE_PATH, "--method", "org.freedesktop.Secret.Service.SearchItems",
                "{'service': 'zz.kolva.desktop.signin', 'username': 'shared', 'target': 'default'}")
    groups = re.findall(r"\[([^\]]*)\]", out)
    assert len(groups) == 2, out
    return tuple(re.findall(r"'([^']*)'", g) for g in groups)


def item_attribute(path, name):
    out = gdbus("--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                "org.freedesktop.Secret.Item", "Attributes")
    m = re.search(r"'" + re.escape(name) + r"': '([^']*)'", out)
    return m.group(1) if m else None


def peer_lookup():
    """The secret as another shell's own client reads it, None when absent."""
    r = subprocess.run(["secret-tool", "lookup", *LOOKUP], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=20)
    return json.loads(r.stdout) if r.returncode == 0 and r.stdout else None


def peer_store(text, application="peer-shell"):
    """Files the entry as another of the maker's shells does: the three lookup
    attributes and an "application" of its own."""
    r = subprocess.run(["secret-tool", "store", "--label=peer shell sign-in", *LOOKUP, "application", application],
                       input=text, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
    assert r.returncode == 0, r.stderr


class Prompter:
    """The desktop's real unlock prompter on this session, drawing its dialog
    on the test's display; the test answers it as the user would."""

    TITLE = "Unlock Login Keyring"

    def __init__(self, directory):
        self.log = open(os.path.join(directory, "prompter.log"), "wb")
        self.proc = subprocess.Popen(["/usr/libexec/gcr-prompter"], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        kvtest.wait_until(lambda: "true" in subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.NameHasOwner", "org.gnome.keyring.SystemPrompter"],
            stdout=subprocess.PIPE, text=True).stdout, 10, "the prompter on the bus")

    def wait_dialog(self, timeout=30):
        def find():
            r = subprocess.run(["xdotool", "search", "--name", self.TITLE], stdout=subprocess.PIPE, text=True)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.strip() else None
        return kvtest.wait_until(find, timeout, "the unlock prompt on screen")

    def dialog_shown(self):
        return subprocess.run(["xdotool", "search", "--name", self.TITLE], stdout=subprocess.DEVNULL).returncode == 0

    def answer(self, window, password="test"):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
        subprocess.run(["xdotool", "type", "--delay", "30", password], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)

    def dismiss(self, window):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "Escape"], check=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.log.close()


def mtime_ns(path):
    try:
        return os.stat(path, follow_symlinks=False).st_mtime_ns
    except FileNotFoundError:
        return None


class ConnectProxy:
    """The harness's HTTPS proxy on 127.0.0.2:3128, logging each CONNECT."""

    ADDRESS = "http://127.0.0.2:3128"

    def __init__(self, directory):
        self.log = os.path.join(directory, "connects.jsonl")
        self._proxy = kvtest.ListeningProcess(
            [kvtest.PYTHON, os.path.join(kvtest.HARNESS_DIR, "connect_proxy.py"),
             "--bind", "127.0.0.2", "--port", "3128", "--log", self.log],
            os.path.join(directory, "proxy.err"), os.path.join(directory, "proxy-ready"), "proxy")

    def tunnels(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def stop(self):
        self._proxy.stop()


class MarkerChecks:
    """Counts the checks of the sign-out marker in a sign-in directory: every
    check of the shell's watch opens the marker file, which inotify reports
    (IN_OPEN). That the watch has looked, and found nothing new, is then a
    signal to wait for instead of a guess of how long it takes."""

    IN_OPEN = 0x20
    MARKER = b"signed-out-at"

    def __init__(self, directory):
        import ctypes
        self._libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self._libc.inotify_add_watch(self.fd, os.fsencode(directory), self.IN_OPEN) < 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(err, f"inotify_add_watch {directory}")
        self.count = 0

    def _drain(self):
        import struct
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            at = 0
            while at + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                if mask & self.IN_OPEN and name == self.MARKER:
                    self.count += 1
                at += 16 + length

    def wait(self, count, timeout=30):
        """Returns once the marker has been opened `count` times since this
        object was made."""
        import select
        deadline = time.monotonic() + timeout
        while True:
            self._drain()
            if self.count >= count:
                return
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the marker was checked {self.count} time(s), not {count}, in {timeout}s")
            select.select([self.fd], [], [], left)

    def close(self):
        os.close(self.fd)


def wait_watch_checks(directory, count=2):
    """Returns once the shell's watch has checked the marker in `directory`
    `count` more times."""
    checks = MarkerChecks(directory)
    try:
        checks.wait(count)
    finally:
        checks.close()
