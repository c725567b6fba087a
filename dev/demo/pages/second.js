// The second window: sets its own size when asked, from its buttons or by
// the panel over the demo's broadcast channel.
(() => {
  "use strict";
  const out = document.getElementById("size-out");
  let last = "";
  const showSize = () => {
    out.textContent = (last ? last + "\n" : "") + "inner size: " + demo.innerSize().join(" × ");
  };

  // Resolves with the inner size once it is width × height, or after three
  // seconds with whatever it is then.
  function sizeReached(width, height) {
    return new Promise((resolve) => {
      const done = () => {
        window.removeEventListener("resize", check);
        clearTimeout(timer);
        resolve(demo.innerSize());
      };
      const check = () => {
        if (window.innerWidth === width && window.innerHeight === height) done();
      };
      const timer = setTimeout(done, 3000);
      window.addEventListener("resize", check);
      check();
    });
  }

  async function setSize(width, height) {
    const answer = await demo.invoke("kolva_window_ctl", {op: "size", width, height});
    const inner = answer.err !== undefined ? demo.innerSize() : await sizeReached(width, height);
    last = `kolva_window_ctl size ${width} × ${height}: ${demo.describe(answer)}`;
    showSize();
    return {answer, inner};
  }

  document.getElementById("size-small").onclick = () => setSize(640, 400);
  document.getElementById("size-large").onclick = () => setSize(960, 600);
  document.getElementById("close").onclick = () => demo.invoke("kolva_window_ctl", {op: "close"});
  window.addEventListener("resize", showSize);

  demo.channel.onmessage = async (event) => {
    const m = event.data || {};
    if (m.to !== "second") return;
    if (m.op === "size") {
      demo.channel.postMessage({from: "second", id: m.id, ...(await setSize(m.width, m.height))});
    } else if (m.op === "follow-link") {
      demo.channel.postMessage({from: "second", id: m.id});
      document.getElementById(m.link).click();
    }
  };

  demo.ready().then(() => {
    showSize();
    demo.channel.postMessage({from: "second", hello: true, inner: demo.innerSize()});
  });
})();
