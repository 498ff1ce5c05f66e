// What the security tests put around the program: a local web server for external pages, which
// also collects what those pages report, and a desktop handler for web addresses that only
// records what it was asked to open.
import { createServer } from 'node:http';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const externalDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages', 'external');

/** Starts the server on 127.0.0.1; `routes` may add answers of its own ({path: (req, res) => ...}). */
export async function startExternalServer(routes = {}) {
  const reports = new Map();
  const waiting = new Map();
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (routes[url.pathname]) return routes[url.pathname](req, res);
    if (url.pathname === '/report' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        const name = url.searchParams.get('name') ?? 'report';
        reports.set(name, JSON.parse(body));
        for (const w of waiting.get(name) ?? []) w(reports.get(name));
        waiting.delete(name);
        res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
        res.end();
      });
      return;
    }
    const file = path.join(externalDir, path.basename(url.pathname));
    if (url.pathname.startsWith('/ext/') && existsSync(file)) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(readFileSync(file));
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    report: (name) => reports.get(name),
    close: () => new Promise((r) => server.close(r)),
  };
}

/**
 * A desktop whose only handler for web and mail addresses appends each address to a file.
 * Returns the environment for the program and a reader of the recorded addresses.
 */
export function desktopRecorder(home) {
  const log = path.join(home.home, 'launched.txt');
  const script = path.join(home.home, 'record-launch.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, 'kolmo-recorder.desktop'),
    '[Desktop Entry]\nType=Application\nName=Recorder\n' +
      `Exec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=kolmo-recorder.desktop\n' +
      'x-scheme-handler/https=kolmo-recorder.desktop\nx-scheme-handler/mailto=kolmo-recorder.desktop\n',
  );
  const shared = path.join(home.home, 'share');
  mkdirSync(shared, { recursive: true });
  return {
    // No data folders of the real desktop: nothing else can be started.
    env: { XDG_DATA_DIRS: shared, BROWSER: '/bin/false' },
    launched: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** Waits (generously) until `fn` answers something true. */
export async function eventually(fn, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
