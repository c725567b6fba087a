/*
 * The desktop shell's own page script, run at document start in the top
 * frame of every page of the shell's windows.
 *
 * Desktop bridge: the panel's pages ask a surrounding native shell for
 * speech with window messages; this answers them with the shell's native
 * speech commands, so the pages need no change to speak on the desktop.
 *
 * Scope guard: a window that lands on the platform's launcher page on the
 * panel's own origin is sent back to its start address, a few times at most.
 */
(function () {
  'use strict';

  var PLATFORM_DOMAIN = '@KV_PLATFORM_DOMAIN@';

  function startsWith(text, prefix) {
    return text.slice(0, prefix.length) === prefix;
  }

  function endsWith(text, suffix) {
    return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
  }

  // --- Desktop bridge -----------------------------------------------------

  var MAX_TEXT = 400; // UTF-16 code units
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;
  var TTS_PREFIX = 'kolva.tts.';

  function installBridge() {
    if (window.__KOLVA_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__KOLVA_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__KOLVA_DESKTOP__ = true;

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function isTrustedOrigin(origin) {
      if (origin === window.location.origin) return true;
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (e) {
        return false;
      }
      return host === PLATFORM_DOMAIN || endsWith(host, '.' + PLATFORM_DOMAIN) ||
        host === 'localhost' || host === '127.0.0.1';
    }

    // The framework's invoke, or nothing when it is missing or throws.
    function invoke(cmd, args) {
      try {
        var ipc = window.__KOLVA_IPC__;
        if (ipc && typeof ipc.invoke === 'function') return ipc.invoke(cmd, args);
      } catch (e) {
        // no native side: the page keeps its own speech
      }
      return undefined;
    }

    // Results of the speech commands are not used; a rejection must not
    // surface as an unhandled one in the page's console.
    function ignoreResult(result) {
      try {
        if (result && typeof result.then === 'function') result.then(null, function () {});
      } catch (e) {
        // nothing to ignore
      }
    }

    function probeNativeTts() {
      if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var pending = invoke('tts_available', {});
      if (!pending || typeof pending.then !== 'function') return Promise.resolve(false);
      return new Promise(function (resolve) {
        function answer(value) {
          nativeTtsAvailable = !!value;
          resolve(nativeTtsAvailable);
        }
        try {
          pending.then(answer, function () { answer(false); });
        } catch (e) {
          answer(false);
        }
      });
    }

    // The first MAX_TEXT code units; a high surrogate left alone at the cut
    // is dropped, since half a character cannot travel as text.
    function cutText(text) {
      var cut = text.slice(0, MAX_TEXT);
      var last = cut.charCodeAt(cut.length - 1);
      if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
      return cut;
    }

    function onSpeak(data) {
      var text = typeof data.text === 'string' ? cutText(data.text).trim() : '';
      if (!text) return;
      var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
      var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ?
        data.rate : DEFAULT_RATE;
      probeNativeTts().then(function (available) {
        if (available) ignoreResult(invoke('tts_speak', { text: text, lang: lang, rate: rate }));
      });
    }

    function onStop() {
      if (nativeTtsAvailable) ignoreResult(invoke('tts_stop', {}));
    }

    function onPing(event) {
      probeNativeTts().then(function (available) {
        if (!available) return;
        try {
          var target = event.source || window;
          target.postMessage({ type: 'kolva.tts.pong' },
            event.origin === 'null' ? '*' : event.origin);
        } catch (e) {
          // the asking frame is gone or refuses the message
        }
      });
    }

    window.addEventListener('message', function (event) {
      var data = event.data;
      if (!data || typeof data.type !== 'string' || !startsWith(data.type, TTS_PREFIX)) return;
      if (!isTrustedOrigin(event.origin)) return;
      switch (data.type) {
        case 'kolva.tts.speak': onSpeak(data); break;
        case 'kolva.tts.stop': onStop(); break;
        case 'kolva.tts.ping': onPing(event); break;
        default: break;
      }
    });
  }

  // --- Scope guard --------------------------------------------------------

  // Sign-in and hand-off routes find their way back to the panel themselves.
  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'kolva_sso', 'signin', 'login', 'ticket'];
  var LAUNCHER_ENTRY_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  var BOUNCE_KEY = 'kolva.scope.bounce';
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var FALLBACK_KEY = 'kvb';
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) >= 0;
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.host === b.host;
  }

  // Truncation toward zero, held to the signed 32-bit range.
  function toInt32(value) {
    if (value !== value) return 0;
    var n = Math.trunc(value);
    if (n > 2147483647) return 2147483647;
    if (n < -2147483648) return -2147483648;
    return n;
  }

  // The address to go back to, or '' to leave the page where it is.
  function scopeTarget(start, here, referrer) {
    var startUrl;
    var hereUrl;
    try {
      startUrl = new URL(start);
      hereUrl = new URL(here);
    } catch (e) {
      return '';
    }
    if (!sameOrigin(hereUrl, startUrl)) return '';
    var panel = /^\/app\/[^\/]+/.exec(startUrl.pathname);
    if (!panel) return '';
    var panelPath = panel[0];
    if (panelPath === '/app/browser') return ''; // that panel may open anything
    var path = hereUrl.pathname;
    if (path === panelPath || startsWith(path, panelPath + '/')) return '';
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return '';
    }
    if (isLauncherEntry(path)) return startUrl.href;
    if (referrer) {
      var refUrl = null;
      try {
        refUrl = new URL(referrer);
      } catch (e) {
        refUrl = null;
      }
      if (refUrl && sameOrigin(refUrl, startUrl) && isLauncherEntry(refUrl.pathname)) {
        return startUrl.href;
      }
    }
    return '';
  }

  // Without session storage the count rides along in the address.
  function bounceWithAddressCount(here, target) {
    var match = /[?&]kvb=(\d+)/.exec(here);
    var seen = match ? toInt32(parseInt(match[1], 10)) : 0;
    if (seen >= FALLBACK_LIMIT) return;
    var next;
    try {
      next = new URL(target);
      next.searchParams.set(FALLBACK_KEY, String(seen + 1));
    } catch (e) {
      return;
    }
    window.location.replace(next.href);
  }

  function bounce(here, target) {
    try {
      var storage = window.sessionStorage;
      var now = Date.now();
      var count = 0;
      var stored = storage.getItem(BOUNCE_KEY);
      if (stored !== null) {
        var record = JSON.parse(stored);
        if (record && typeof record === 'object' && typeof record.t === 'number' &&
            now - record.t < BOUNCE_WINDOW_MS && typeof record.n === 'number') {
          count = toInt32(record.n);
        }
      }
      if (count >= BOUNCE_LIMIT) return;
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      window.location.replace(target);
    } catch (e) {
      bounceWithAddressCount(here, target);
    }
  }

  function runScopeGuard() {
    if (window.top !== window) return;
    var start = window.__KV_PANEL_URL;
    if (typeof start !== 'string' || start === '') return;
    var here = String(window.location.href);
    var referrer = '';
    try {
      referrer = String(document.referrer || '');
    } catch (e) {
      referrer = '';
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;
    bounce(here, target);
  }

  function installScopeGuard() {
    if (window.__KV_SCOPE_GUARD__) return;
    window.__KV_SCOPE_GUARD__ = true;
    window.__kvScopeTarget = scopeTarget;
    try {
      runScopeGuard();
    } catch (e) {
      // the page stays where it is
    }
  }

  // The two parts stand alone: a failure in one leaves the other in place.
  try {
    installBridge();
  } catch (e) {
    // no bridge on this page
  }
  installScopeGuard();
})();
