// The demo panel: each section's buttons use the shell as the panel's pages
// do. With a tour asked for (the demo's headless run), it presses them in
// turn and reports what it saw.
(() => {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const SHOWN_KEY = "kolva.demo.shown";      // section outputs, kept across reloads of this tab
  const TOUR_KEY = "kolva.demo.tour";        // the tour's stage
  const BOUNCE_SEEN_KEY = "kolva.demo.bounce-seen";
  const SECOND_URL = location.origin + "/app/plotweaver/second";
  const INSTALLER_NAME = "Plotweaver-Demo.AppImage";
  const CHUNK = 1024;

  // --- outputs --------------------------------------------------------------
  const shown = JSON.parse(sessionStorage.getItem(SHOWN_KEY) || "{}");
  function paint(id) {
    $(id).textContent = shown[id].text;
    $(id).className = shown[id].error ? "err" : "";
  }
  // With more, the text goes below what the section showed (three lines at most).
  function show(id, text, error = false, more = false) {
    if (more && shown[id]) text = (shown[id].text + "\n" + text).split("\n").slice(-3).join("\n");
    shown[id] = {text, error};
    sessionStorage.setItem(SHOWN_KEY, JSON.stringify(shown));
    paint(id);
  }
  Object.keys(shown).forEach(paint);

  // --- speech ---------------------------------------------------------------
  let onPong = null;
  window.addEventListener("message", (event) => {
    if (event.data && event.data.type === "kolva.tts.pong" && onPong) onPong();
  });
  // The page script answers a ping only when the shell can speak.
  function ping() {
    return new Promise((resolve) => {
      const timer = setTimeout(() => { onPong = null; resolve(false); }, 3000);
      onPong = () => { clearTimeout(timer); onPong = null; resolve(true); };
      window.postMessage({type: "kolva.tts.ping"}, "*");
    }).then((answered) => {
      show("speech-out", answered ? "kolva.tts.pong: the shell can speak"
                                  : "no kolva.tts.pong within 3 s: no speech on this desktop", !answered);
      return answered;
    });
  }
  function speak() {
    const text = $("say-text").value;
    window.postMessage({type: "kolva.tts.speak", text, lang: "en", rate: 1}, "*");
    show("speech-out", `kolva.tts.speak "${text}": the shell runs spd-say for it`, false, true);
  }
  function stop() {
    window.postMessage({type: "kolva.tts.stop"}, "*");
    show("speech-out", "kolva.tts.stop: speech stopped", false, true);
  }

  // --- the second window ----------------------------------------------------
  let nextId = 1;
  // Posts a request to the second window; its answer, or null after ms.
  function askSecond(request, ms = 10000) {
    const id = nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => { demo.channel.removeEventListener("message", hear); resolve(null); }, ms);
      const hear = (event) => {
        if (!event.data || event.data.from !== "second" || event.data.id !== id) return;
        clearTimeout(timer);
        demo.channel.removeEventListener("message", hear);
        resolve(event.data);
      };
      demo.channel.addEventListener("message", hear);
      demo.channel.postMessage({to: "second", id, ...request});
    });
  }
  function secondHello(ms) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => { demo.channel.removeEventListener("message", hear); resolve(null); }, ms);
      const hear = (event) => {
        if (!event.data || event.data.from !== "second" || !event.data.hello) return;
        clearTimeout(timer);
        demo.channel.removeEventListener("message", hear);
        resolve(event.data);
      };
      demo.channel.addEventListener("message", hear);
    });
  }
  async function openSecond() {
    const hello = secondHello(20000);
    const answer = await demo.invoke("kolva_open_window", {
      url: SECOND_URL, label: "private-demo", title: "Demo second window", width: 800, height: 500});
    if (answer.err !== undefined) return show("window-out", "kolva_open_window " + demo.describe(answer), true);
    const said = await hello;
    show("window-out", "kolva_open_window: opened (label private-demo)" +
         (said ? `; its inner size is ${said.inner.join(" × ")}` : "; the window never said hello"), !said);
  }
  async function sizeSecond(width, height) {
    const reply = await askSecond({op: "size", width, height});
    if (!reply) return show("window-out", "no second window answered: open it first", true);
    show("window-out", `kolva_window_ctl size ${width} × ${height} in the second window: ` +
         `${demo.describe(reply.answer)}; its inner size is now ${reply.inner.join(" × ")}`,
         reply.answer.err !== undefined, true);
  }

  // --- sign-in --------------------------------------------------------------
  async function signinState() {
    const answer = await demo.invoke("kolva_signin_state", {});
    show("signin-out", "kolva_signin_state: " + demo.describe(answer), answer.err !== undefined);
  }

  // --- update ---------------------------------------------------------------
  let unlisten = null;
  async function sendInstaller() {
    const bytes = new Uint8Array(await (await fetch("/demo/installer.bin", {cache: "no-store"})).arrayBuffer());
    const events = [];
    let lastEvent = null;
    const reached = new Promise((resolve) => {
      lastEvent = resolve;
    });
    if (unlisten) await unlisten();
    unlisten = await window.__KOLVA_IPC__.listen("kolva://update-progress", (message) => {
      const p = message.payload;
      events.push(p);
      $("progress").value = p.percent;
      show("update-out", `kolva://update-progress: ${p.received} of ${p.total} bytes, ${p.percent} %`);
      if (p.received === bytes.length) lastEvent();
    });
    const begin = await demo.invoke("kolva_update_begin", {filename: INSTALLER_NAME, total: bytes.length});
    if (begin.err !== undefined) return show("update-out", "kolva_update_begin " + demo.describe(begin), true);
    let chunks = 0;
    for (let at = 0; at < bytes.length; at += CHUNK) {
      let text = "";
      for (const b of bytes.subarray(at, at + CHUNK)) text += String.fromCharCode(b);
      const answer = await demo.invoke("kolva_update_chunk", {data: btoa(text)});
      if (answer.err !== undefined) return show("update-out", "kolva_update_chunk " + demo.describe(answer), true);
      chunks++;
    }
    await Promise.race([reached, demo.sleep(10000)]);
    const last = events[events.length - 1];
    show("update-out", `kolva_update_begin: ${begin.ok}\n${chunks} chunks, ${events.length} progress events, ` +
         `last ${JSON.stringify(last)}\nInstall checks the signature and starts it`, events.length !== chunks);
  }
  async function install() {
    const answer = await demo.invoke("kolva_update_install", {});
    show("update-out", "kolva_update_install: " + demo.describe(answer) +
         (answer.err === undefined ? "\nthe installer runs; the shell ends in a moment" : ""),
         answer.err !== undefined);
  }

  // --- scope guard ----------------------------------------------------------
  // The guard counts its bounces in this tab's session storage.
  function noteBounce() {
    let record = null;
    try {
      record = JSON.parse(sessionStorage.getItem("kolva.scope.bounce"));
    } catch (e) {
      record = null;
    }
    if (!record || String(record.t) === sessionStorage.getItem(BOUNCE_SEEN_KEY)) return;
    sessionStorage.setItem(BOUNCE_SEEN_KEY, String(record.t));
    show("scope-out", `the scope guard sent this window back from the launcher page (bounce ${record.n})`);
  }

  // --- the tour -------------------------------------------------------------
  async function tour() {
    let stage = sessionStorage.getItem(TOUR_KEY);
    if (stage === null) {
      if (!(await fetch("/demo/tour", {cache: "no-store"})).ok) return;
      stage = "start";
    }
    if (stage === "start") {
      if (await ping()) speak();
      await openSecond();
      await sizeSecond(640, 400);
      await signinState();
      sessionStorage.setItem(TOUR_KEY, "scope");
      $("launcher-link").click();  // the guard brings this page back, into the next stage
      return;
    }
    if (stage !== "scope") return;
    sessionStorage.setItem(TOUR_KEY, "done");
    await sendInstaller();
    await askSecond({op: "follow-link", link: "foreign-link"});
    const texts = {};
    for (const id of Object.keys(shown)) texts[id] = shown[id].text;
    await fetch("/__result/tour", {method: "POST", body: JSON.stringify(texts)});
    // The install ends the shell, so it waits until the demo has its screenshot.
    while (!(await fetch("/demo/install-now", {cache: "no-store"})).ok) await demo.sleep(100);
    await install();
  }

  $("ping").onclick = ping;
  $("speak").onclick = speak;
  $("stop").onclick = stop;
  $("open").onclick = openSecond;
  $("size-small").onclick = () => sizeSecond(640, 400);
  $("size-large").onclick = () => sizeSecond(960, 600);
  $("signin-state").onclick = signinState;
  $("send").onclick = sendInstaller;
  $("install").onclick = install;

  noteBounce();
  demo.ready().then((ready) => {
    if (!ready) {
      show("speech-out", "window.__KOLVA_IPC__ is missing: this page is not in the shell", true);
      return;
    }
    tour();
  });
})();
