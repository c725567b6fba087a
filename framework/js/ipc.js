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
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var stringify = JSON.stringify;
  var parseJson = JSON.parse;
  var NativePromise = Promise;
  var NativeArrayBuffer = ArrayBuffer;
  var NativeUint8Array = Uint8Array;
  var isView = ArrayBuffer.isView;
  var arrayFrom = Array.from;
  var toText = String;
  var hasOwn = Object.prototype.hasOwnProperty;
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

  apply(addListener, doc, [ANSWER_EVENT, function (event) {
    var answer;
    try {
      answer = parseJson(apply(detailOf, event, []));
    } catch (e) {
      return;
    }
    if (!answer || typeof answer.id !== 'number') return;
    var waiting = pending[answer.id];
    if (!waiting) return;
    delete pending[answer.id];
    if (apply(hasOwn, answer, ['ok'])) waiting.resolve(answer.ok);
    else waiting.reject(answer.err);
  }]);

  function invoke(cmd, args) {
    var call = { id: nextCall++, cmd: toText(cmd) };
    if (isBytes(args)) call.bytes = bytesOf(args);
    else call.args = stringify(args === undefined ? {} : args);
    return new NativePromise(function (resolve, reject) {
      pending[call.id] = { resolve: resolve, reject: reject };
      apply(dispatch, doc, [new NativeCustomEvent(CALL_EVENT, { detail: stringify(call) })]);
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
