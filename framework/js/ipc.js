// The page-side interface of the command channel, put into the top frame of
// every page at document start, before any of the page's own scripts.
//
// It holds nothing secret. Each call goes, as an event on the top document,
// to the framework's channel bridge, which runs in a script world of its own
// that page scripts cannot enter; the bridge sends it to the native side and
// answers with another event. Every native used here is kept from document
// start, so a page that replaces globals or prototypes later changes nothing
// in how the interface talks to the bridge.
(function () {
  'use strict';
  var GLOBAL = '@INTERFACE_GLOBAL@';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, GLOBAL)) return;

  var CALL_EVENT = GLOBAL + ':call';
  var ANSWER_EVENT = GLOBAL + ':answer';
  var doc = document;
  var apply = Reflect.apply;
  var addListener = EventTarget.prototype.addEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var NativeCustomEvent = CustomEvent;
  var initCustomEvent = CustomEvent.prototype.initCustomEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var phaseOf = Object.getOwnPropertyDescriptor(Event.prototype, 'eventPhase').get;
  var stringify = JSON.stringify;
  var parseJson = JSON.parse;
  var NativePromise = Promise;
  var NativeArrayBuffer = ArrayBuffer;
  var NativeUint8Array = Uint8Array;
  var isView = ArrayBuffer.isView;
  var arrayFrom = Array.from;
  var toText = String;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var charAt = String.prototype.charAt;
  var enqueue = queueMicrotask;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var create = Object.create;

  var pending = create(null);
  var nextCall = 1;
  var handlers = create(null);
  var nextHandler = 1;

  function isBytes(args) {
    return args instanceof NativeArrayBuffer || isView(args);
  }

  function bytesOf(args) {
    var view = args instanceof NativeArrayBuffer ? new NativeUint8Array(args)
      : new NativeUint8Array(args.buffer, args.byteOffset, args.byteLength);
    return arrayFrom(view);
  }

  // An answer comes framed as ID " " KIND TEXT: KIND "o" resolves and "e"
  // rejects with the value of the JSON TEXT (the text itself if it is none).
  apply(addListener, doc, [ANSWER_EVENT, function (event) {
    var detail = apply(detailOf, event, []);
    if (typeof detail !== 'string') return;
    var space = apply(indexOf, detail, [' ']);
    if (space < 1) return;
    var id = apply(slice, detail, [0, space]);
    var waiting = pending[id];
    if (!waiting) return;
    delete pending[id];
    var text = apply(slice, detail, [space + 2]);
    var value;
    try {
      value = parseJson(text);
    } catch (e) {
      value = text;
    }
    if (apply(charAt, detail, [space + 1]) === 'o') waiting.resolve(value);
    else waiting.reject(value);
  }]);

  // Calls go to the bridge framed as
  //   KIND ID " " COMMAND-LENGTH " " PAYLOAD-LENGTH " " COMMAND PAYLOAD
  // KIND "j" with the JSON text of the arguments, "b" with the JSON array of
  // the bytes. The first call of a turn goes at once; the ones made after it
  // in the same turn go together, in one event, when the turn ends.
  var inTurn = false;
  var queued = '';

  // One event carries every call: made ready again for each, it needs no new
  // wrapper in the bridge's world. A call made while it is still being
  // dispatched (from a listener of it) goes in an event of its own.
  var callEvent = new NativeCustomEvent(CALL_EVENT);

  function toBridge(detail) {
    var event = apply(phaseOf, callEvent, []) === 0 ? callEvent : new NativeCustomEvent(CALL_EVENT);
    apply(initCustomEvent, event, [CALL_EVENT, false, false, detail]);
    apply(dispatch, doc, [event]);
  }

  function endTurn() {
    inTurn = false;
    if (queued === '') return;
    var detail = queued;
    queued = '';
    toBridge(detail);
  }

  function invoke(cmd, args) {
    var id = nextCall++;
    var command = toText(cmd);
    var kind = 'j';
    var payload;
    if (isBytes(args)) {
      kind = 'b';
      payload = stringify(bytesOf(args));
    } else {
      payload = stringify(args === undefined ? {} : args);
      if (payload === undefined) payload = '';
    }
    var frame = kind + id + ' ' + command.length + ' ' + payload.length + ' ' + command + payload;
    return new NativePromise(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      if (inTurn) {
        queued += frame;
        return;
      }
      inTurn = true;
      apply(enqueue, window, [endTurn]);
      toBridge(frame);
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

  defineProperty(window, GLOBAL, {
    value: freeze({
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
