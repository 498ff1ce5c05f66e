import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freshHome, runApp } from '../../host/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');

test('files, HTTP, opener, clipboard and windows from a page of the real program', async (t) => {
  const server = createServer((req, res) => {
    if (req.url === '/hello') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('hi ' + req.headers['x-test']);
    } else if (req.url === '/out') {
      res.writeHead(302, { Location: `http://localhost:${server.address().port}/hello` });
      res.end();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const home = freshHome();
  try {
    const plan = path.join(home.home, 'given.zvl');
    writeFileSync(plan, '<plan/>');
    const base = `http://127.0.0.1:${server.address().port}/kolmo/`;
    const r = await runApp({
      args: ['--server', base, plan],
      page: 'services.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
    });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.reports.length, 1, r.stdout + r.stderr);
    const got = r.reports[0];
    assert.notEqual(got.wired, false, 'the service modules answer from the command handler');
    const value = (name) => {
      assert.ok(got[name], `no result for ${name}`);
      assert.equal(got[name].ok, true, `${name}: ${got[name].error}`);
      return got[name].value;
    };
    const failure = (name) => {
      assert.equal(got[name].ok, false, `${name} should fail`);
      return got[name].error;
    };
    assert.equal(value('platform'), 'linux');
    assert.equal(value('readText'), 'hello');
    assert.deepEqual(value('readRaw'), [0, 255, 7]);
    value('rename');
    assert.equal(value('stat').size, 3);
    value('remove');
    assert.equal(value('goneAfterRemove'), false);
    assert.match(failure('outside'), /^fs\.read_text_file: path not allowed/);
    assert.match(failure('escape'), /^fs\.read_text_file: path not allowed/);
    assert.equal(value('planPath'), '<plan/>');
    assert.deepEqual(value('fetch'), { status: 200, body: 'hi 1' });
    assert.match(failure('fetchOtherHost'), /not allowed by the HTTP scope/);
    assert.equal(failure('fetchConnect'), 'http.fetch_send: the method CONNECT is not allowed');
    assert.equal(failure('fetchHost'), 'http.fetch_send: the header Host is set by the connection, not by a page');
    assert.match(failure('redirectOut'), /redirect to http:\/\/localhost:\d+\/hello is outside/);
    assert.match(failure('openUrlFile'), /only http, https and mailto/);
    assert.equal(value('readBack'), 'plain x');
    assert.equal(value('title'), 'Renamed');
    assert.deepEqual(value('webviews'), [{ label: 'main', windowLabel: 'main' }]);
    assert.match(failure('rawToJsonCommand'), /expects JSON arguments/);
  } finally {
    home.dispose();
    server.close();
  }
});
