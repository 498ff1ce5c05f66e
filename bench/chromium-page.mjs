// A benchmark page in headless Chromium on SwiftShader: the page's script bundled from its entry
// file (exposed as window.__bench), served from a local server and opened in a fresh browser.
import { build } from 'esbuild';
import http from 'node:http';
import { chromium } from 'playwright-core';

export const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Opens the page of `entry` at the viewport's size; `close` ends browser and server. */
export async function openBenchPage(entry, viewport) {
  const bundle = (
    await build({ entryPoints: [entry], bundle: true, write: false, format: 'iife', globalName: '__bench', platform: 'browser', target: 'es2022', logLevel: 'warning' })
  ).outputFiles[0].text;
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/bench.js')) {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(bundle);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><html><head><meta charset="utf-8"><script src="bench.js"></script></head><body style="margin:0"></body></html>');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const browser = await chromium.launch({
    executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  const page = await browser.newPage({ viewport });
  return {
    page,
    url: `http://127.0.0.1:${server.address().port}/`,
    close: async () => {
      await browser.close();
      server.close();
    },
  };
}
