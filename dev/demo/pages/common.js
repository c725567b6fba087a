// Pieces both demo windows use.
"use strict";
const demo = {
  channel: new BroadcastChannel("kolva-demo"),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  errText: (e) => typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e),
  // The framework's interface appears as the page starts; give it a moment.
  async ready() {
    for (let i = 0; i < 200 && !(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke); i++) await demo.sleep(25);
    return !!(window.__KOLVA_IPC__ && window.__KOLVA_IPC__.invoke);
  },
  // {ok: value} or {err: text}, never a throw.
  async invoke(cmd, args) {
    try {
      const value = await window.__KOLVA_IPC__.invoke(cmd, args);
      return {ok: value === undefined ? null : value};
    } catch (e) {
      return {err: demo.errText(e)};
    }
  },
  describe: (answer) => answer.err !== undefined ? "refused: " + answer.err
                                                 : answer.ok === null ? "ok" : JSON.stringify(answer.ok),
  innerSize: () => [window.innerWidth, window.innerHeight],
};
