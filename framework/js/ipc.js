// The page-side interface of the command channel. Put into the top frame of
// every page at document start, before any of the page's own scripts.
(function () {
  'use strict';
  if (window.top !== window || window.__KOLVA_IPC__) return;

  var KEY = '__KV_INVOKE_KEY__';
  var ENDPOINT = 'kvipc://localhost/';
  var fallback = false;
  var handlers = Object.create(null);
  var nextHandler = 1;

  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return text; }
  }

  function isBytes(args) {
    return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  }

  function viaScheme(cmd, args) {
    var bytes = isBytes(args);
    var body = bytes ? args : JSON.stringify(args === undefined ? {} : args);
    var url = ENDPOINT + encodeURIComponent(cmd) + '?key=' + KEY + (bytes ? '&bytes=1' : '');
    return fetch(url, { method: 'POST', body: body, cache: 'no-store' }).then(function (res) {
      if (res.status !== 200 && res.status !== 400) throw new TypeError('channel status ' + res.status);
      return res.text().then(function (text) {
        return { ok: res.status === 200, value: parse(text) };
      });
    });
  }

  function viaHandler(cmd, args) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kvipc;
    if (!handler) return Promise.reject('command channel unavailable');
    var msg = { cmd: cmd, key: KEY };
    if (isBytes(args)) {
      msg.bytes = Array.prototype.slice.call(new Uint8Array(args.buffer || args, args.byteOffset || 0, args.byteLength));
    } else {
      msg.args = JSON.stringify(args === undefined ? {} : args);
    }
    return handler.postMessage(msg).then(function (reply) {
      var r = JSON.parse(reply);
      return { ok: 'ok' in r, value: 'ok' in r ? r.ok : r.err };
    });
  }

  function settle(r) {
    if (r.ok) return r.value;
    throw r.value;
  }

  function invoke(cmd, args) {
    if (fallback) return viaHandler(cmd, args).then(settle);
    return viaScheme(cmd, args).then(settle, function (transportError) {
      if (typeof transportError === 'string') throw transportError;
      // The scheme is blocked here (a content policy, say): use the message
      // handler from now on.
      fallback = true;
      return viaHandler(cmd, args).then(settle);
    });
  }

  function listen(event, handler) {
    var id = nextHandler++;
    handlers[id] = handler;
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function (eventId) {
      return function unlisten() {
        delete handlers[id];
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    }, function (err) {
      delete handlers[id];
      throw err;
    });
  }

  function deliver(id, message) {
    var h = handlers[id];
    if (h) h(message);
  }

  Object.defineProperty(window, '__KOLVA_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      emit: function (event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); },
      emitTo: function (target, event, payload) {
        return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
      },
      __deliver: deliver
    }),
    writable: false,
    configurable: false
  });
})();
