// Runs the built page script in a node sandbox with a fake window, location,
// session storage and framework interface, and checks what a page would see:
// invoked commands, posted answers, navigations and stored counters.
//
// usage: node bridge_test.js <built bridge.js> <platform origin> <platform domain>
'use strict';

const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

const [scriptPath, platformOrigin, platformDomain] = process.argv.slice(2);
if (!scriptPath || !platformOrigin || !platformDomain) {
  console.error('usage: node bridge_test.js <bridge.js> <platform origin> <platform domain>');
  process.exit(2);
}
const SOURCE = fs.readFileSync(scriptPath, 'utf8');
const ORIGIN = new URL(platformOrigin).origin;
const START = ORIGIN + '/app/plotweaver?standalone=1&sv=1.0.0.13';
const START_NORMAL = new URL(START).href;
const FOREIGN = 'https://elsewhere.example';
const T0 = 1700000000000;

const DOCUMENTED_GLOBALS = [
  '__KOLVA_DESKTOP_BRIDGE_INSTALLED__',
  '__KOLVA_DESKTOP__',
  '__KV_SCOPE_GUARD__',
  '__kvScopeTarget',
];

class MemoryStorage {
  constructor() { this.map = new Map(); }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) { this.map.set(k, String(v)); }
}

class ThrowingStorage {
  getItem() { throw new Error('SecurityError: storage disabled'); }
  setItem() { throw new Error('SecurityError: storage disabled'); }
}

// A framework interface whose tts_available answer the test controls.
class FakeIpc {
  constructor(available) {
    this.calls = [];
    this.available = available; // true/false, 'reject', 'pending', 'non-thenable', 'throws'
    this.resolvePending = null;
  }
  invoke(cmd, args) {
    this.calls.push({ cmd, args: plain(args) });
    if (cmd !== 'tts_available') return Promise.reject(new Error('ignored by the bridge'));
    switch (this.available) {
      case 'reject': return Promise.reject(new Error('Command tts_available not allowed by ACL'));
      case 'pending': return new Promise((resolve) => { this.resolvePending = resolve; });
      case 'non-thenable': return 42;
      case 'throws': throw new Error('channel broken');
      default: return Promise.resolve(this.available);
    }
  }
  commands(name) { return this.calls.filter((c) => c.cmd === name); }
}

// One page load: a fresh sandbox running the script at document start.
function loadPage(opts = {}) {
  const page = {
    href: opts.href !== undefined ? opts.href : ORIGIN + '/',
    replaced: [],
    posted: [],
    listeners: [],
    clock: { now: opts.now !== undefined ? opts.now : T0 },
  };
  const win = {};
  win.window = win;
  win.self = win;
  win.top = opts.framed ? {} : win;
  win.location = {
    get href() { return page.href; },
    get origin() { return new URL(page.href).origin; },
    replace(u) { page.replaced.push(String(u)); },
  };
  win.document = {
    get referrer() {
      if (opts.referrerThrows) throw new Error('no referrer');
      return opts.referrer || '';
    },
  };
  if (opts.storageGetterThrows) {
    Object.defineProperty(win, 'sessionStorage', {
      get() { throw new Error('SecurityError'); }, enumerable: true,
    });
  } else {
    win.sessionStorage = opts.storage || new MemoryStorage();
  }
  win.addEventListener = (type, fn) => page.listeners.push({ type, fn });
  win.postMessage = (data, targetOrigin) =>
    page.posted.push({ to: 'self', data: plain(data), targetOrigin });
  win.URL = URL;
  if ('panelUrl' in opts) win.__KV_PANEL_URL = opts.panelUrl;
  else win.__KV_PANEL_URL = START;
  if (opts.ipc) win.__KOLVA_IPC__ = opts.ipc;

  page.win = win;
  page.context = vm.createContext(win);
  vm.runInContext('(function (clock) { Date.now = function () { return clock.now; }; })',
    page.context)(page.clock);
  page.globalsBefore = Object.keys(win);
  page.run = () => vm.runInContext(SOURCE, page.context, { filename: 'bridge.js' });
  if (!opts.noRun) page.run();
  // Delivers a window message as the browser would.
  page.post = (data, origin, source) => {
    const event = { data, origin: origin === undefined ? ORIGIN : origin, source: source || null };
    for (const l of page.listeners) if (l.type === 'message') l.fn(event);
  };
  return page;
}

function frameSource() {
  const posted = [];
  return { posted, postMessage(data, targetOrigin) { posted.push({ data: plain(data), targetOrigin }); } };
}

// Values made inside the sandbox carry its prototypes; compare their JSON form.
const plain = (v) => JSON.parse(JSON.stringify(v === undefined ? null : v));

const settle = () => new Promise((resolve) => setImmediate(resolve));

const tests = [];
function test(name, fn) { tests.push({ name, fn }); }

// --- scopeTarget ------------------------------------------------------------

const scopeCases = [
  // [name, start, here, referrer, expected]
  ['launcher root goes back', START, ORIGIN + '/', '', START_NORMAL],
  ['origin without path goes back', START, ORIGIN, '', START_NORMAL],
  ['index.html goes back', START, ORIGIN + '/index.html', '', START_NORMAL],
  ['index.htm goes back', START, ORIGIN + '/index.htm', '', START_NORMAL],
  ['home goes back', START, ORIGIN + '/home', '', START_NORMAL],
  ['root with other query goes back', START, ORIGIN + '/?utm=1#x', '', START_NORMAL],
  ['root with auth stays', START, ORIGIN + '/?auth=1', '', ''],
  ['root with next stays', START, ORIGIN + '/?next=%2Fapp%2Fx', '', ''],
  ['root with empty ticket stays', START, ORIGIN + '/?ticket', '', ''],
  ['home with kolva_sso among others stays', START, ORIGIN + '/home?a=1&kolva_sso=', '', ''],
  ['each keep param stays', START, ORIGIN + '/?redirect=1', '', ''],
  ['share stays', START, ORIGIN + '/?share=x', '', ''],
  ['signin stays', START, ORIGIN + '/?signin=1', '', ''],
  ['login stays', START, ORIGIN + '/?login=1', '', ''],
  ['panel path itself stays', START, ORIGIN + '/app/plotweaver', '', ''],
  ['below the panel path stays', START, ORIGIN + '/app/plotweaver/board/7?x=1', '', ''],
  ['longer panel name is another panel', START, ORIGIN + '/app/plotweaverx', '', ''],
  ['other panel stays', START, ORIGIN + '/app/other', '', ''],
  ['other panel after launcher root goes back', START, ORIGIN + '/app/other', ORIGIN + '/', START_NORMAL],
  ['other panel after home goes back', START, ORIGIN + '/app/other', ORIGIN + '/home?x', START_NORMAL],
  ['other panel after foreign root stays', START, ORIGIN + '/app/other', FOREIGN + '/', ''],
  ['other panel after other panel stays', START, ORIGIN + '/app/other', ORIGIN + '/app/x', ''],
  ['other panel after garbage referrer stays', START, ORIGIN + '/app/other', 'not an address', ''],
  ['other panel with keep param after root stays', START, ORIGIN + '/app/other?next=1', ORIGIN + '/', ''],
  ['home with trailing slash stays', START, ORIGIN + '/home/', '', ''],
  ['upper-case HOME stays', START, ORIGIN + '/HOME', '', ''],
  ['foreign origin stays', START, FOREIGN + '/', '', ''],
  ['sibling host stays', START, 'https://studio.' + platformDomain + '/', '', ''],
  ['plain http on the panel host stays', START, ORIGIN.replace('https:', 'http:') + '/', '', ''],
  ['other port on the panel host stays', START, ORIGIN + ':8443/', '', ''],
  ['browser panel disables', ORIGIN + '/app/browser?standalone=1', ORIGIN + '/', '', ''],
  ['below browser panel disables', ORIGIN + '/app/browser/x', ORIGIN + '/home', '', ''],
  ['start outside /app/ disables', ORIGIN + '/studio/plotweaver', ORIGIN + '/', '', ''],
  ['start at root disables', ORIGIN + '/', ORIGIN + '/', '', ''],
  ['start with empty panel segment disables', ORIGIN + '/app/', ORIGIN + '/', '', ''],
  ['start with empty first segment disables', ORIGIN + '/app//x', ORIGIN + '/', '', ''],
  ['unparsable start', 'not an address', ORIGIN + '/', '', ''],
  ['unparsable here', START, '::::', '', ''],
  ['deeper start goes back to itself', ORIGIN + '/app/plotweaver/deep?q=1', ORIGIN + '/', '', ORIGIN + '/app/plotweaver/deep?q=1'],
  ['start is given back normalised', START.replace(ORIGIN, ORIGIN.toUpperCase()), ORIGIN + '/', '', START_NORMAL],
];

test('scopeTarget table', () => {
  const page = loadPage({ panelUrl: undefined });
  const scopeTarget = page.win.__kvScopeTarget;
  assert.strictEqual(typeof scopeTarget, 'function');
  for (const [name, start, here, referrer, expected] of scopeCases) {
    assert.strictEqual(scopeTarget(start, here, referrer), expected, name);
  }
});

// --- scope guard on page load ------------------------------------------------

test('launcher landing bounces to the start address and records the count', () => {
  const storage = new MemoryStorage();
  const page = loadPage({ href: ORIGIN + '/home', storage });
  assert.deepStrictEqual(page.replaced, [START_NORMAL]);
  assert.strictEqual(storage.getItem('kolva.scope.bounce'), '{"n":1,"t":' + T0 + '}');
});

test('pages the guard leaves alone', () => {
  const cases = [
    { href: ORIGIN + '/app/plotweaver/x' },
    { href: ORIGIN + '/?auth=1' },
    { href: FOREIGN + '/' },
    { href: ORIGIN + '/', framed: true },
    { href: ORIGIN + '/', panelUrl: '' },
    { href: ORIGIN + '/', panelUrl: 42 },
    { href: ORIGIN + '/', panelUrl: undefined },
  ];
  for (const c of cases) {
    const storage = new MemoryStorage();
    const page = loadPage(Object.assign({ storage }, c));
    assert.deepStrictEqual(page.replaced, [], JSON.stringify(c));
    assert.strictEqual(storage.getItem('kolva.scope.bounce'), null, JSON.stringify(c));
  }
});

test('referrer that cannot be read counts as none', () => {
  const page = loadPage({ href: ORIGIN + '/app/other', referrerThrows: true });
  assert.deepStrictEqual(page.replaced, []);
  const home = loadPage({ href: ORIGIN + '/app/other', referrer: ORIGIN + '/index.html' });
  assert.deepStrictEqual(home.replaced, [START_NORMAL]);
});

test('four landings within 15 s bounce three times, then the count starts again', () => {
  const storage = new MemoryStorage();
  const land = (now) => loadPage({ href: ORIGIN + '/', storage, now }).replaced.length;
  assert.strictEqual(land(T0), 1);
  assert.strictEqual(land(T0 + 10000), 1);
  assert.strictEqual(land(T0 + 20000), 1); // 10 s after the last bounce
  assert.strictEqual(land(T0 + 34999), 0); // limit reached, nothing written
  assert.strictEqual(storage.getItem('kolva.scope.bounce'), '{"n":3,"t":' + (T0 + 20000) + '}');
  assert.strictEqual(land(T0 + 35000), 1); // 15 s since the last bounce
  assert.strictEqual(storage.getItem('kolva.scope.bounce'), '{"n":1,"t":' + (T0 + 35000) + '}');
});

test('stored counter records that do not count', () => {
  const cases = [
    ['{"n":"7","t":' + T0 + '}', '{"n":1,"t":' + T0 + '}'], // n not a number
    ['{"n":7}', '{"n":1,"t":' + T0 + '}'], // no time
    ['{"n":7,"t":"' + T0 + '"}', '{"n":1,"t":' + T0 + '}'], // time not a number
    ['null', '{"n":1,"t":' + T0 + '}'],
    ['[3]', '{"n":1,"t":' + T0 + '}'],
    ['{"n":2.9,"t":' + (T0 - 1) + '}', '{"n":3,"t":' + T0 + '}'], // truncated to 2
    ['{"n":-4,"t":' + (T0 - 1) + '}', '{"n":-3,"t":' + T0 + '}'],
  ];
  for (const [stored, after] of cases) {
    const storage = new MemoryStorage();
    storage.setItem('kolva.scope.bounce', stored);
    const page = loadPage({ href: ORIGIN + '/', storage });
    assert.deepStrictEqual(page.replaced, [START_NORMAL], stored);
    assert.strictEqual(storage.getItem('kolva.scope.bounce'), after, stored);
  }
  const huge = new MemoryStorage();
  huge.setItem('kolva.scope.bounce', '{"n":1e999,"t":' + T0 + '}');
  assert.deepStrictEqual(loadPage({ href: ORIGIN + '/', storage: huge }).replaced, []);
});

test('without session storage the count travels in kvb', () => {
  const withKvb = (n) => {
    const u = new URL(START);
    u.searchParams.set('kvb', String(n));
    return u.href;
  };
  const cases = [
    // [landing address, expected navigations]
    [ORIGIN + '/', [withKvb(1)]],
    [ORIGIN + '/?kvb=1', [withKvb(2)]],
    [ORIGIN + '/?kvb=2', []],
    [ORIGIN + '/?x=1&kvb=07', []],
    [ORIGIN + '/?kvb=99999999999999999999', []],
    [ORIGIN + '/?kvb=x&kvb=1', [withKvb(2)]], // first kvb= followed by a digit
    [ORIGIN + '/?akvb=5', [withKvb(1)]], // not preceded by ? or &
    [ORIGIN + '/#kvb=5', [withKvb(1)]],
    [ORIGIN + '/#x&kvb=5', []], // the fragment counts too
    [ORIGIN + '/?kvb=', [withKvb(1)]],
  ];
  for (const [href, expected] of cases) {
    const page = loadPage({ href, storage: new ThrowingStorage() });
    assert.deepStrictEqual(page.replaced, expected, href);
    const noStorage = loadPage({ href, storageGetterThrows: true });
    assert.deepStrictEqual(noStorage.replaced, expected, href + ' (no storage object)');
  }
});

test('kvb replaces one already in the start address', () => {
  const start = ORIGIN + '/app/plotweaver?kvb=9&standalone=1';
  const page = loadPage({ href: ORIGIN + '/?kvb=1', panelUrl: start, storage: new ThrowingStorage() });
  assert.deepStrictEqual(page.replaced, [ORIGIN + '/app/plotweaver?kvb=2&standalone=1']);
});

test('a stored value that is not JSON switches to the kvb count', () => {
  const storage = new MemoryStorage();
  storage.setItem('kolva.scope.bounce', '{broken');
  const page = loadPage({ href: ORIGIN + '/', storage });
  const u = new URL(START);
  u.searchParams.set('kvb', '1');
  assert.deepStrictEqual(page.replaced, [u.href]);
});

test('a failing navigation is caught', () => {
  const page = loadPage({ href: ORIGIN + '/', noRun: true });
  page.win.location.replace = () => { throw new Error('navigation blocked'); };
  assert.doesNotThrow(() => page.run());
  assert.strictEqual(page.win.__KV_SCOPE_GUARD__, true);
});

// --- desktop bridge ----------------------------------------------------------

test('trusted and untrusted origins', async () => {
  const trusted = [
    ORIGIN,
    'https://' + platformDomain,
    'https://a.b.' + platformDomain,
    'https://studio.' + platformDomain + ':8443',
    'http://localhost:1420',
    'http://127.0.0.1:8080',
  ];
  const untrusted = [
    'https://evil' + platformDomain,
    FOREIGN,
    'https://' + platformDomain + '.elsewhere.example',
    'https://127.0.0.2',
    'null',
    '',
    'not an origin',
  ];
  for (const origin of trusted.concat(untrusted)) {
    const ipc = new FakeIpc(true);
    const page = loadPage({ href: ORIGIN + '/app/plotweaver', ipc });
    const source = frameSource();
    page.post({ type: 'kolva.tts.ping' }, origin, source);
    await settle();
    const expected = trusted.includes(origin) ? [{ data: { type: 'kolva.tts.pong' }, targetOrigin: origin }] : [];
    assert.deepStrictEqual(source.posted, expected, origin);
    assert.strictEqual(ipc.calls.length, expected.length, origin);
  }
});

test('the page\'s own origin is trusted wherever it is', async () => {
  const ipc = new FakeIpc(true);
  const page = loadPage({ href: FOREIGN + '/x', ipc });
  page.post({ type: 'kolva.tts.ping' }, FOREIGN);
  await settle();
  assert.deepStrictEqual(page.posted, [{ to: 'self', data: { type: 'kolva.tts.pong' }, targetOrigin: FOREIGN }]);
  const opaque = loadPage({ href: 'data:text/html,x', ipc: new FakeIpc(true) });
  opaque.post({ type: 'kolva.tts.ping' }, 'null');
  await settle();
  assert.deepStrictEqual(opaque.posted, [{ to: 'self', data: { type: 'kolva.tts.pong' }, targetOrigin: '*' }]);
});

test('ping gets no pong when native speech is missing', async () => {
  const setups = [new FakeIpc(false), new FakeIpc('reject'), new FakeIpc('non-thenable'),
    new FakeIpc('throws'), new FakeIpc(0), undefined, { invoke: 'not a function' }];
  for (const ipc of setups) {
    const page = loadPage({ ipc });
    page.post({ type: 'kolva.tts.ping' });
    page.post({ type: 'kolva.tts.ping' });
    await settle();
    assert.deepStrictEqual(page.posted, [], String(ipc && ipc.available));
    if (ipc instanceof FakeIpc) assert.strictEqual(ipc.commands('tts_available').length, 1);
  }
});

test('only the request that starts the probe waits for it', async () => {
  const ipc = new FakeIpc('pending');
  const page = loadPage({ ipc });
  const early = frameSource();
  const late = frameSource();
  page.post({ type: 'kolva.tts.ping' }, ORIGIN, early);
  page.post({ type: 'kolva.tts.ping' }, ORIGIN, late); // answered at once: false
  page.post({ type: 'kolva.tts.speak', text: 'too early' });
  await settle();
  assert.deepStrictEqual(early.posted, []);
  ipc.resolvePending(true);
  await settle();
  assert.strictEqual(early.posted.length, 1);
  assert.strictEqual(late.posted.length, 0);
  assert.deepStrictEqual(ipc.commands('tts_speak'), []);
  page.post({ type: 'kolva.tts.ping' }, ORIGIN, late);
  await settle();
  assert.strictEqual(late.posted.length, 1);
  assert.strictEqual(ipc.commands('tts_available').length, 1);
});

test('speak requests as passed to tts_speak', async () => {
  const long = ' ' + 'a'.repeat(499);
  const cases = [
    // [message fields, expected tts_speak arguments or null]
    [{ text: 'salam' }, { text: 'salam', lang: 'fa-IR', rate: 1 }],
    [{ text: '  two words  ', lang: 'en-US', rate: 1.5 }, { text: 'two words', lang: 'en-US', rate: 1.5 }],
    [{ text: long }, { text: 'a'.repeat(399), lang: 'fa-IR', rate: 1 }],
    [{ text: 'a'.repeat(399) + '\u{1F600}b' }, { text: 'a'.repeat(399), lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', lang: '' }, { text: 'x', lang: '', rate: 1 }],
    [{ text: 'x', lang: 7 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 3 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: '1.5' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 0 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: -1 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: NaN }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 2 }, { text: 'x', lang: 'fa-IR', rate: 2 }],
    [{ text: 'x', rate: 0.25 }, { text: 'x', lang: 'fa-IR', rate: 0.25 }],
    [{ text: '     ' }, null],
    [{ text: ' '.repeat(400) + 'word' }, null],
    [{ text: 42 }, null],
    [{}, null],
  ];
  for (const [fields, expected] of cases) {
    const ipc = new FakeIpc(true);
    const page = loadPage({ ipc });
    page.post(Object.assign({ type: 'kolva.tts.speak' }, fields));
    await settle();
    const label = JSON.stringify(fields);
    if (expected === null) {
      assert.deepStrictEqual(ipc.calls, [], label); // not even the probe
    } else {
      assert.deepStrictEqual(ipc.calls, [{ cmd: 'tts_available', args: {} },
        { cmd: 'tts_speak', args: expected }], label);
    }
  }
});

test('speak invokes nothing when native speech is missing', async () => {
  const ipc = new FakeIpc(false);
  const page = loadPage({ ipc });
  page.post({ type: 'kolva.tts.speak', text: 'hello' });
  await settle();
  assert.deepStrictEqual(ipc.calls.map((c) => c.cmd), ['tts_available']);
});

test('stop only after the probe answered true, and never starts one', async () => {
  const ipc = new FakeIpc(true);
  const page = loadPage({ ipc });
  page.post({ type: 'kolva.tts.stop' });
  await settle();
  assert.deepStrictEqual(ipc.calls, []);
  page.post({ type: 'kolva.tts.ping' });
  await settle();
  page.post({ type: 'kolva.tts.stop' });
  await settle();
  assert.deepStrictEqual(ipc.calls.map((c) => c.cmd), ['tts_available', 'tts_stop']);
  assert.deepStrictEqual(ipc.commands('tts_stop')[0].args, {});
});

test('messages outside the protocol are ignored', async () => {
  const ipc = new FakeIpc(true);
  const page = loadPage({ ipc });
  for (const data of [null, 0, 'kolva.tts.ping', { type: 5 }, { type: 'kolva.ttsping' },
    { type: 'other.kolva.tts.ping' }, { type: 'kolva.tts.other' }, { type: 'kolva.tts.' },
    { type: 'KOLVA.TTS.PING' }]) {
    page.post(data);
  }
  await settle();
  assert.deepStrictEqual(ipc.calls, []);
  assert.deepStrictEqual(page.posted, []);
});

test('a failing pong post is caught', async () => {
  const page = loadPage({ ipc: new FakeIpc(true) });
  const gone = { postMessage() { throw new Error('frame detached'); } };
  page.post({ type: 'kolva.tts.ping' }, ORIGIN, gone);
  await settle();
  assert.deepStrictEqual(page.posted, []);
});

// --- once-guards and globals ---------------------------------------------------

test('running the script twice installs nothing twice', async () => {
  const storage = new MemoryStorage();
  const ipc = new FakeIpc(true);
  const page = loadPage({ href: ORIGIN + '/', storage, ipc });
  const scopeTarget = page.win.__kvScopeTarget;
  page.run();
  assert.strictEqual(page.listeners.length, 1);
  assert.deepStrictEqual(page.replaced, [START_NORMAL]);
  assert.strictEqual(storage.getItem('kolva.scope.bounce'), '{"n":1,"t":' + T0 + '}');
  assert.strictEqual(page.win.__kvScopeTarget, scopeTarget);
  page.post({ type: 'kolva.tts.ping' });
  await settle();
  assert.strictEqual(page.posted.length, 1);
});

test('each part keeps its own once-guard', () => {
  const page = loadPage({ href: ORIGIN + '/', noRun: true });
  page.win.__KOLVA_DESKTOP_BRIDGE_INSTALLED__ = true;
  page.run();
  assert.strictEqual(page.listeners.length, 0);
  assert.strictEqual(page.win.__KOLVA_DESKTOP__, undefined);
  assert.deepStrictEqual(page.replaced, [START_NORMAL]);
  const guarded = loadPage({ href: ORIGIN + '/', noRun: true });
  guarded.win.__KV_SCOPE_GUARD__ = 1;
  guarded.run();
  assert.deepStrictEqual(guarded.replaced, []);
  assert.strictEqual(guarded.win.__kvScopeTarget, undefined);
  assert.strictEqual(guarded.listeners.length, 1);
});

test('only the documented globals are added', () => {
  const page = loadPage({ href: ORIGIN + '/app/plotweaver', ipc: new FakeIpc(true) });
  const added = Object.keys(page.win).filter((k) => !page.globalsBefore.includes(k));
  assert.deepStrictEqual(added.sort(), DOCUMENTED_GLOBALS.slice().sort());
  assert.strictEqual(page.win.__KOLVA_DESKTOP__, true);
  assert.strictEqual(page.win.__KOLVA_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.strictEqual(page.win.__KV_SCOPE_GUARD__, true);
});

test('the platform domain is filled in', () => {
  assert.ok(!SOURCE.includes('@KV_'), 'configure placeholder left in the script');
  assert.ok(SOURCE.includes("'" + platformDomain + "'"));
});

(async () => {
  let failed = 0;
  for (const t of tests) {
    try {
      await t.fn();
      console.log('ok - ' + t.name);
    } catch (e) {
      failed++;
      console.log('not ok - ' + t.name + '\n  ' + String(e && e.stack || e).split('\n').join('\n  '));
    }
  }
  console.log(`${tests.length - failed}/${tests.length} passed`);
  process.exit(failed ? 1 : 0);
})();
