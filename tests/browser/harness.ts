// Browser test harness: bundles interface code with esbuild, serves it from a
// local static server on 127.0.0.1 and drives Debian's Chromium (headless)
// through playwright-core. Used by `ui/**/*.browser.test.ts`, which run under
// vitest in Node (see vitest.browser.config.ts).
//
// Typical use:
//
//   const session = await openTestPage({ entry: 'ui/foundation/focus.ts' });
//   // the entry's exports are `window.__test` in the page
//   const n = await session.page.evaluate(() => (window as any).__test.someExport());
//   await session.close();

import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { build } from 'esbuild';
import { chromium, type Browser, type Page } from 'playwright-core';

export const CHROMIUM_PATH = process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking'];
/** Extra flags that give headless Chromium WebGL on the SwiftShader software rasteriser. */
export const WEBGL_CHROMIUM_ARGS = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

/** Repository root (this file lives in tests/browser/). */
export const REPO_ROOT = resolve(import.meta.dirname, '..', '..');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

/**
 * Bundles modules (paths from the repository root) for the page as one classic
 * script whose exports, all modules' together, become the global `globalName`
 * (default "__test").
 */
export async function bundleForBrowser(
  entry: string | readonly string[],
  globalName = '__test',
): Promise<string> {
  const entries = typeof entry === 'string' ? [entry] : entry;
  const result = await build({
    stdin: {
      contents: entries
        .map((e) => `export * from ${JSON.stringify(resolve(REPO_ROOT, e))};`)
        .join('\n'),
      resolveDir: REPO_ROOT,
      loader: 'ts',
    },
    bundle: true,
    write: false,
    format: 'iife',
    globalName,
    platform: 'browser',
    target: 'es2022',
    sourcemap: 'inline',
    logLevel: 'silent',
  });
  return result.outputFiles[0]!.text;
}

export interface StaticServer {
  /** Base address with a trailing slash, e.g. "http://127.0.0.1:40123/". */
  readonly url: string;
  /** Adds or replaces an in-memory file (path without a leading slash). */
  set(path: string, body: string | Uint8Array): void;
  close(): Promise<void>;
}

/**
 * A static server on 127.0.0.1 with a random port. In-memory files win;
 * other paths are read below `root` when given (never outside it).
 */
export async function startStaticServer(
  files: Record<string, string | Uint8Array> = {},
  root?: string,
): Promise<StaticServer> {
  const memory = new Map(Object.entries(files));
  const rootDir = root ? resolve(root) : undefined;
  const server: Server = createServer((req, res) => {
    void (async () => {
      const path =
        decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname).replace(/^\/+/, '') ||
        'index.html';
      let body: string | Uint8Array | undefined = memory.get(path);
      if (body === undefined && rootDir) {
        const full = normalize(join(rootDir, path));
        if (full.startsWith(rootDir + sep)) body = await readFile(full).catch(() => undefined);
      }
      if (body === undefined) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('not found');
        return;
      }
      res.writeHead(200, {
        'content-type': TYPES[extname(path)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    })();
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    set: (p, b) => memory.set(p.replace(/^\/+/, ''), b),
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export async function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

export interface TestPageOptions {
  /** Modules to bundle (paths from the repository root); their exports become `window.__test`. */
  entry?: string | readonly string[];
  /** Body markup of the page. */
  body?: string;
  /** Further in-memory files served beside the page. */
  files?: Record<string, string | Uint8Array>;
  /** Folder served for paths that are not in memory (e.g. REPO_ROOT + "/assets"). */
  root?: string;
  /** Flags added to the usual ones (e.g. WEBGL_CHROMIUM_ARGS). */
  chromiumArgs?: readonly string[];
}

export interface TestPage {
  readonly browser: Browser;
  readonly page: Page;
  readonly server: StaticServer;
  /** Console messages of the page ("type: text"), for checking logged diagnostics. */
  readonly console: string[];
  /** Page errors that were not caught. */
  readonly errors: string[];
  close(): Promise<void>;
}

/** Launches Chromium, serves index.html (with the bundled entry) and opens it. */
export async function openTestPage(options: TestPageOptions = {}): Promise<TestPage> {
  const files: Record<string, string | Uint8Array> = { ...options.files };
  const script = options.entry ? '<script src="test-bundle.js"></script>' : '';
  if (options.entry) files['test-bundle.js'] = await bundleForBrowser(options.entry);
  files['index.html'] ??=
    `<!doctype html><html><head><meta charset="utf-8">${script}</head><body>${options.body ?? ''}</body></html>`;
  const server = await startStaticServer(files, options.root);
  const browser = await launchChromium(options.chromiumArgs);
  try {
    const page = await browser.newPage();
    const consoleLines: string[] = [];
    const errors: string[] = [];
    page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url + 'index.html');
    return {
      browser,
      page,
      server,
      console: consoleLines,
      errors,
      close: async () => {
        await browser.close();
        await server.close();
      },
    };
  } catch (e) {
    await browser.close();
    await server.close();
    throw e;
  }
}
