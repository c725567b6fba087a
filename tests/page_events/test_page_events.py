"""Event listeners of the page interface across a navigation, through the
real shell: a committed navigation drops the old page's listeners."""
import kvtest

WAIT_FOR_INTERFACE = """
  while (!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.listen)) await new Promise((r) => setTimeout(r, 25));
  const ipc = window.__KOLVA_IPC__;
"""

# Listens to "kv-ping", hears its own ping, reports it, then navigates.
OLD_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>old</title></head><body><script>
(async () => {%s
  let heard;
  const ping = new Promise((resolve) => { heard = resolve; });
  await ipc.listen("kv-ping", (message) => heard(message.payload));
  await ipc.emit("kv-ping", "to the old page");
  await fetch("/__result/old", {method: "POST", body: JSON.stringify(await ping)});
  location.href = "/t/new";
})();
</script></body></html>""" % WAIT_FOR_INTERFACE

# Its first listener gets the same handler number the old page's had, so a
# listener kept from the old page would call it with "kv-ping". It emits
# "kv-ping" first and "kv-pong" after: once "kv-pong" is heard, any
# delivery of the ping has happened.
NEW_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>new</title></head><body><script>
(async () => {%s
  const heard = [];
  let ponged;
  const pong = new Promise((resolve) => { ponged = resolve; });
  await ipc.listen("kv-pong", (message) => {
    heard.push(message.event);
    if (message.event === "kv-pong") ponged();
  });
  await ipc.emit("kv-ping", "to the old page's listener");
  await ipc.emit("kv-pong", "to the new page");
  await pong;
  await fetch("/__result/new", {method: "POST", body: JSON.stringify(heard)});
})();
</script></body></html>""" % WAIT_FOR_INTERFACE


class PageEvents(kvtest.TestCase):
    def test_a_committed_navigation_drops_the_old_pages_listeners(self):
        srv = self.platform()
        srv.page(kvtest.PANEL_PATH, OLD_PAGE)
        srv.page("t/new", NEW_PAGE)
        self.shell(env={"KOLVA_SHARED_SIGNIN": "0"})
        self.assertEqual(srv.wait_result_json("old", timeout=30), "to the old page")
        self.assertEqual(srv.wait_result_json("new", timeout=30), ["kv-pong"])


if __name__ == "__main__":
    kvtest.main()
