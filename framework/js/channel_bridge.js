// The channel bridge: runs at document start in the top frame only, in the
// framework's own script world, which page scripts cannot enter. It alone
// knows the run's invoke key and reaches the fallback message handler, which
// is registered in this world only. The page's interface reaches it through
// events on the top document; a frame's document is its own, so no other
// frame can reach it. The key never leaves this world in anything a page can
// read: it travels in the request body, never in an address.
(function () {
  'use strict';
  if (window.top !== window) return;

  var KEY = '@INVOKE_KEY@';
  var GLOBAL = '@INTERFACE_GLOBAL@';
  var ENDPOINT = '@IPC_SCHEME@://localhost/';
  var HANDLER = '@HANDLER_NAME@';
  var CALL_EVENT = GLOBAL + ':call';
  var ANSWER_EVENT = GLOBAL + ':answer';
  var fallback = false;

  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return text; }
  }

  function viaScheme(call) {
    var body;
    if (call.bytes) {
      body = new Uint8Array(KEY.length + call.bytes.length);
      for (var i = 0; i < KEY.length; i++) body[i] = KEY.charCodeAt(i);
      body.set(call.bytes, KEY.length);
    } else {
      body = KEY + (typeof call.args === 'string' ? call.args : '{}');
    }
    var url = ENDPOINT + encodeURIComponent(call.cmd) + (call.bytes ? '?bytes=1' : '');
    return fetch(url, { method: 'POST', body: body, cache: 'no-store' }).then(function (res) {
      if (res.status !== 200 && res.status !== 400) throw new TypeError('channel status ' + res.status);
      return res.text().then(function (text) {
        return { ok: res.status === 200, value: parse(text) };
      });
    });
  }

  function viaHandler(call) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
    if (!handler) return Promise.resolve({ ok: false, value: 'command channel unavailable' });
    var msg = { cmd: call.cmd, key: KEY, origin: location.origin };
    if (call.bytes) msg.bytes = call.bytes;
    else msg.args = typeof call.args === 'string' ? call.args : '{}';
    return handler.postMessage(msg).then(function (reply) {
      var r = JSON.parse(reply);
      return { ok: 'ok' in r, value: 'ok' in r ? r.ok : r.err };
    });
  }

  function send(call) {
    if (fallback) return viaHandler(call);
    return viaScheme(call).then(null, function () {
      // The scheme is blocked here (a content policy, say): use the message
      // handler from now on.
      fallback = true;
      return viaHandler(call);
    });
  }

  function answer(id, result) {
    var text = JSON.stringify(result.ok ? { id: id, ok: result.value } : { id: id, err: result.value });
    document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: text }));
  }

  document.addEventListener(CALL_EVENT, function (event) {
    var call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (!call || typeof call.id !== 'number' || typeof call.cmd !== 'string') return;
    if (call.bytes !== undefined && !Array.isArray(call.bytes)) return;
    send(call).then(function (result) {
      answer(call.id, result);
    }, function (error) {
      answer(call.id, { ok: false, value: String(error) });
    });
  });
})();
