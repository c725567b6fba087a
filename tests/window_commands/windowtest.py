"""Shared pieces of the window-command tests: waiting for the real window."""
import kvtest

SCREEN = (1920, 1080)


def settle(window, what, predicate, timeout=10):
    """Waits until predicate(window) holds and returns the client geometry."""
    kvtest.wait_until(lambda: predicate(window), timeout, what)
    return kvtest.window_geometry(window)


def size_is(width, height):
    return lambda w: kvtest.window_geometry(w)[2:] == (width, height)
