// Exercises the host from a page on the application's own scheme and reports what it saw.
const shell = window.__kolmoShell;
const results = {};

async function step(name, fn) {
  try {
    results[name] = { ok: true, value: await fn() };
  } catch (e) {
    results[name] = { ok: false, error: String(e && e.message ? e.message : e) };
  }
}

await step('label', () => shell.label);
await step('secure', () => window.isSecureContext);
await step('pending', () => shell.invoke('take_pending_open_files', {}));
await step('pendingAgain', () => shell.invoke('take_pending_open_files', {}));
await step('server', () => shell.invoke('get_server_url_override'));
await step('installKind', () => shell.invoke('install_kind'));
await step('uxPort', () => shell.invoke('ux_bridge_port'));
await step('unknown', () => shell.invoke('no_such_command'));
await step('refused', () => shell.invoke('tray:definitely_not_listed', {}));
await step('refusedOs', () => shell.invoke('os:not_a_command', {}));
await step('badArgs', () => shell.invoke('take_pending_open_files', [1, 2]));
await step('worker', () =>
  new Promise((resolve, reject) => {
    const w = new Worker('worker.js', { type: 'module' });
    w.onmessage = (e) => resolve(e.data);
    w.onerror = (e) => reject(new Error('worker failed: ' + e.message));
  }),
);
await step('wasm', async () => {
  const { instance } = await WebAssembly.instantiateStreaming(fetch('add.wasm'));
  return instance.exports.add(20, 22);
});
await step('localStorage', () => {
  localStorage.setItem('kolmo-test', 'v1');
  return localStorage.getItem('kolmo-test');
});
await step('indexedDB', () =>
  new Promise((resolve, reject) => {
    const open = indexedDB.open('kolmo-test', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const tx = db.transaction('s', 'readwrite');
      tx.objectStore('s').put({ n: 7 }, 'k');
      tx.oncomplete = () => {
        const get = db.transaction('s').objectStore('s').get('k');
        get.onsuccess = () => resolve(get.result.n);
        get.onerror = () => reject(get.error);
      };
    };
  }),
);
await step('locks', () => navigator.locks.request('kolmo-test', async () => 'held'));
await step('missingAsset', async () => (await fetch('/no/such/file.json')).status);
await step('navigationFallback', async () => {
  const r = await fetch('/some/route');
  return [r.status, (await r.text()).includes('<title>Kolmo 5</title>')];
});
await step('startPage', async () => {
  const r = await fetch('/');
  return [r.status, r.headers.get('Content-Type')];
});
await step('echoBytes', async () => {
  const n = 10 * 1024 * 1024;
  const a = new Uint8Array(n);
  for (let i = 0; i < n; i++) a[i] = (i * 2654435761) >>> 24;
  const t0 = performance.now();
  const b = await shell.invoke('__test_echo', a);
  const ms = performance.now() - t0;
  if (!(b instanceof Uint8Array) || b.length !== n) return { same: false, ms };
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return { same: false, ms, at: i };
  return { same: true, ms };
});
// Calls of many sizes in a row and at once: each answer holds exactly its own call's bytes, and
// stays as it was while later calls come and go.
await step('echoSizes', async () => {
  const fill = (n, seed) => {
    const a = new Uint8Array(n);
    for (let i = 0; i < n; i++) a[i] = (i * 31 + seed * 101 + (i >> 12)) & 255;
    return a;
  };
  const same = (a, b) => b instanceof Uint8Array && a.length === b.length && a.every((x, i) => x === b[i]);
  const kept = [];
  const wrong = [];
  const check = (a, b, what) => {
    if (!same(a, b)) wrong.push(what);
    kept.push([a, b, what]);
  };
  const sizes = [0, 1, 4097, 3 * 1024 * 1024 + 5, 100, 0, 65536];
  for (const [k, n] of sizes.entries()) {
    const a = fill(n, k);
    check(a, await shell.invoke('__test_echo', a), `${n} bytes`);
  }
  const together = [5000, 0, 2 * 1024 * 1024, 7].map((n, k) => fill(n, 50 + k));
  const answers = await Promise.all(together.map((a) => shell.invoke('__test_echo', a)));
  together.forEach((a, k) => check(a, answers[k], `${a.length} bytes at once`));
  // A changed answer is the page's own: the next call still gets its own bytes.
  if (answers[2].length > 0) answers[2].fill(9);
  check(together[0], await shell.invoke('__test_echo', together[0]), 'after a changed answer');
  for (const [a, b, what] of kept) {
    if (a !== together[2] && !same(a, b)) wrong.push(`${what}, later`);
  }
  return wrong;
});
await step('echoFromPool', async () => {
  const b = await shell.invoke('__test_slow_echo', new Uint8Array([1, 2, 3]));
  return Array.from(b);
});
await step('event', async () => {
  const got = new Promise((resolve) => {
    shell.listen('test-ping', (e) => resolve(e.payload));
  });
  await shell.emit('test-ping', { hello: 'world' });
  return got;
});

await step('screenshot', async () => {
  const png = await shell.invoke('capture_screenshot');
  return { isBytes: png instanceof Uint8Array, head: Array.from(png.slice(0, 8)), size: png.length };
});
await step('clipboardFrame', () => shell.invoke('clipboard_write', {}));

await shell.invoke('__test_report', results);
await shell.invoke('__test_quit');
