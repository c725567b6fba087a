#!/usr/bin/python3
"""run_demo.py - the shell on the stand-in platform, serving the demo panel.

Usage (dev/demo.sh sets this up):
  isolated desktop --keyring [--own-display] python3 run_demo.py --out DIR [--tour]

Needs KV_SHELL_BIN (a shell that trusts the test publisher key), KV_SIGN_TOOL
and KV_TEST_SIGNING_KEY, and the harness directory on PYTHONPATH.

Without --tour the shell runs until its window is closed (or the demo
installer ends it). With --tour the panel presses its own buttons; once it
has reported, the screen is saved as DIR/screenshot.png, the panel installs
the test installer, and the demo ends with the shell.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import threading

import kvtest

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
INSTALLER_LINES = 400  # padding, so that the transfer takes a few chunks


def installer_payload(marker):
    lines = ["#!/bin/sh",
             "# The demo's stand-in installer: it only leaves a note that it ran.",
             f'echo "the demo installer ran" > "{marker}"']
    lines += [f"# padding line {n}" for n in range(INSTALLER_LINES)]
    return ("\n".join(lines) + "\n").encode()


def signed_installer(work, marker):
    unsigned = os.path.join(work, "installer.unsigned")
    with open(unsigned, "wb") as f:
        f.write(installer_payload(marker))
    signed = os.path.join(work, "installer.bin")
    # Signed for the shell's own identifier and version, as a release would be.
    subprocess.run([os.environ["KV_SIGN_TOOL"], "--key", os.environ["KV_TEST_SIGNING_KEY"],
                    "--product", "qz.kolva.desktop.plotweaver", "--version", "1.0.0",
                    unsigned, signed], check=True, stdout=subprocess.DEVNULL)
    return signed


def platform(work, installer, tour):
    srv = kvtest.PlatformServer(os.path.join(work, "platform"))
    demo_dir = os.path.join(srv.pages, "demo")
    shutil.copytree(PAGES, demo_dir)
    shutil.copyfile(installer, os.path.join(demo_dir, "installer.bin"))
    shutil.copyfile(os.path.join(PAGES, "launcher.html"), os.path.join(srv.pages, "index.html"))
    routes = [
        {"host": kvtest.FOREIGN_HOST, "path": "/", "file": "demo/foreign.html"},
        {"host": kvtest.PLATFORM_HOST, "path": "/app/plotweaver", "file": "demo/panel.html"},
        {"host": kvtest.PLATFORM_HOST, "path": "/app/plotweaver/second", "file": "demo/second.html"},
    ]
    if tour:
        routes.append({"path": "/demo/tour", "body": {"json": True}, "times": 1})
    srv.set_routes(routes)
    return srv


class SpeechLog(threading.Thread):
    """Prints each call of the recording spd-say as it happens."""

    def __init__(self, work):
        super().__init__(daemon=True)
        self.work = work
        self.stopped = threading.Event()

    def run(self):
        printed = 0
        while not self.stopped.wait(0.2):
            calls = kvtest.read_stub_calls(self.work, "spd-say")
            for call in calls[printed:]:
                print("demo: spd-say " + " ".join(call["args"]), flush=True)
            printed = len(calls)


def say(text):
    print("demo: " + text, flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--tour", action="store_true")
    args = p.parse_args()

    out = os.path.abspath(args.out)
    work = os.path.join(out, "run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    marker = os.path.join(work, "installer-ran")
    screenshot = os.path.join(out, "screenshot.png")

    srv = platform(work, signed_installer(work, marker), args.tour)
    speech = SpeechLog(work)
    speech.start()
    shell = kvtest.Shell(work, env={"TMPDIR": os.path.join(work, "tmp")})
    try:
        if args.tour:
            tour = srv.wait_result_json("tour", timeout=120)
            foreign = srv.wait_result_json("foreign", timeout=30)
            kvtest.screenshot(screenshot)
            for section, text in tour.items():
                for line in text.splitlines():
                    say(f"{section}: {line}")
            say(f"foreign page: {json.dumps(foreign)}")
            say(f"screenshot: {screenshot}")
            srv.add_route(path="/demo/install-now", body="go")
        else:
            say("the shell runs on your display; close its window (or install) to end the demo")
        rc = shell.wait(timeout=60 if args.tour else None)
        if os.path.exists(marker):
            say("the signed test installer ran, and the shell ended")
        say(f"shell exit status {rc}; its output is in {work}/shell-1.out and .err")
        return 0 if rc == 0 else 1
    except AssertionError as e:
        say(str(e))
        print(shell.output(), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        shell.stop()
        speech.stopped.set()
        srv.stop()


if __name__ == "__main__":
    sys.exit(main())
