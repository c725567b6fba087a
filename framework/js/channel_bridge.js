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

  // This world's own, which no page script can wrap.
  var Request = XMLHttpRequest;
  // Finished requests kept for reuse, and the most kept.
  var idle = [];
  var IDLE_REQUESTS = 32;
  var IDLE_ANSWER = 16 * 1024;
  var NUMBER = /^[0-9]{1,15}$/;
  // Command names of these characters only stand in an address as they are
  // (no "." either: a path segment of dots would be folded away).
  var PLAIN_NAME = /^[A-Za-z0-9_:|-]+$/;

  // The calls of one event, as the page's interface frames each of them:
  //   KIND ID " " COMMAND-LENGTH " " PAYLOAD-LENGTH " " COMMAND PAYLOAD
  // KIND is "j" (PAYLOAD is the JSON text of the arguments) or "b" (PAYLOAD is
  // the JSON array of the bytes). The arguments pass through untouched. A
  // malformed frame ends the reading.
  function readCalls(detail, each) {
    if (typeof detail !== 'string') return;
    var at = 0;
    while (at < detail.length) {
      var kind = detail.charAt(at);
      if (kind !== 'j' && kind !== 'b') return;
      var a = detail.indexOf(' ', at + 1);
      var b = a < 0 ? -1 : detail.indexOf(' ', a + 1);
      var c = b < 0 ? -1 : detail.indexOf(' ', b + 1);
      if (c < 0) return;
      var id = detail.slice(at + 1, a);
      var commandLength = detail.slice(a + 1, b);
      var payloadLength = detail.slice(b + 1, c);
      if (!NUMBER.test(id) || !NUMBER.test(commandLength) || !NUMBER.test(payloadLength)) return;
      var payloadStart = c + 1 + Number(commandLength);
      var end = payloadStart + Number(payloadLength);
      if (end > detail.length) return;
      var call = { id: id, cmd: detail.slice(c + 1, payloadStart) };
      var payload = detail.slice(payloadStart, end);
      at = end;
      if (kind === 'j') {
        call.args = payload || '{}';
      } else {
        try {
          call.bytes = JSON.parse(payload);
        } catch (e) {
          return;
        }
        if (!Array.isArray(call.bytes)) return;
      }
      each(call);
    }
  }

  // done(ok, text): text is the JSON text of the answer or of the error.
  function viaScheme(call, done, failed) {
    var body;
    if (call.bytes) {
      body = new Uint8Array(KEY.length + call.bytes.length);
      for (var i = 0; i < KEY.length; i++) body[i] = KEY.charCodeAt(i);
      body.set(call.bytes, KEY.length);
    } else {
      body = KEY + call.args;
    }
    var request = idle.pop() || new Request();
    var settled = false;
    // Load, error and abort all end here; an answer has status 200 or 400.
    request.onloadend = function () {
      if (settled) return;
      settled = true;
      var status = request.status;
      if (status !== 200 && status !== 400) return failed();
      var text = request.responseText;
      // A finished request is opened again for a later call, unless it
      // would keep a large answer alive while it waits.
      if (idle.length < IDLE_REQUESTS && text.length <= IDLE_ANSWER) idle.push(request);
      done(status === 200, text);
    };
    try {
      var name = PLAIN_NAME.test(call.cmd) ? call.cmd : encodeURIComponent(call.cmd);
      request.open('POST', ENDPOINT + name + (call.bytes ? '?bytes=1' : ''));
      request.send(body);
    } catch (e) {
      if (settled) return;
      settled = true;
      failed();
    }
  }

  function viaHandler(call, done) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
    if (!handler) return done(false, JSON.stringify('command channel unavailable'));
    var msg = { cmd: call.cmd, key: KEY, origin: location.origin };
    if (call.bytes) msg.bytes = call.bytes;
    else msg.args = call.args;
    // The reply is KIND TEXT, KIND "o" for an answer and "e" for an error.
    handler.postMessage(msg).then(function (reply) {
      done(reply.charAt(0) === 'o', reply.slice(1));
    }).then(null, function (error) {
      done(false, JSON.stringify(String(error)));
    });
  }

  function send(call, done) {
    if (fallback) return viaHandler(call, done);
    viaScheme(call, done, function () {
      // The scheme is blocked here (a content policy, say): use the message
      // handler from now on.
      fallback = true;
      viaHandler(call, done);
    });
  }

  // One event carries every answer: made ready again for each, it needs no
  // new wrapper in the page's world. An answer given while it is still being
  // dispatched goes in an event of its own.
  var answerEvent = new CustomEvent(ANSWER_EVENT);

  // Each answer goes back framed as ID " " KIND TEXT, KIND "o" for an answer
  // and "e" for an error: the page parses the native JSON text once.
  function answer(id, ok, text) {
    var event = answerEvent.eventPhase === Event.NONE ? answerEvent : new CustomEvent(ANSWER_EVENT);
    event.initCustomEvent(ANSWER_EVENT, false, false, id + (ok ? ' o' : ' e') + text);
    document.dispatchEvent(event);
  }

  document.addEventListener(CALL_EVENT, function (event) {
    readCalls(event.detail, function (call) {
      send(call, function (ok, text) {
        answer(call.id, ok, text);
      });
    });
  });
})();
