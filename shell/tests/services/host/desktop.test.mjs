import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freshHome, runApp } from '../../host/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const identifier = 'example.kolmo.t5';

// A desktop whose only application records what it is asked to open: nothing really starts.
function recordingDesktop(home) {
  const log = path.join(home.home, 'opened.log');
  const recorder = path.join(home.home, 'recorder.sh');
  writeFileSync(recorder, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
  chmodSync(recorder, 0o755);
  const types = [
    'text/plain', 'text/html', 'application/x-shellscript', 'application/x-desktop',
    'application/x-executable', 'x-scheme-handler/mailto',
  ];
  mkdirSync(path.join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    path.join(home.env.XDG_DATA_HOME, 'applications', 'kolmo-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${types.join(';')};\n`,
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=kolmo-recorder.desktop`).join('\n')}\n`,
  );
  // The system's type database, but none of the system's applications.
  mkdirSync(path.join(home.home, 'share'), { recursive: true });
  symlinkSync('/usr/share/mime', path.join(home.home, 'share', 'mime'));
  return { env: { XDG_DATA_DIRS: path.join(home.home, 'share') }, log };
}

async function recorded(log, expected) {
  // The recorder runs on its own; give it time, then look at everything it saw.
  for (let i = 0; i < 200; i++) {
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    if (expected.every((e) => lines.some((l) => e.test(l)))) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 500));
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

test('a planted temporary folder is not trusted; the opener starts no programs and attaches nothing', async () => {
  const home = freshHome();
  try {
    const shared = path.join(home.home, 'tmp');
    mkdirSync(shared);
    const planted = path.join(shared, identifier);
    symlinkSync('/', planted);
    const desktop = recordingDesktop(home);
    const r = await runApp({
      page: 'desktop.html',
      env: { ...home.env, ...desktop.env, TMPDIR: shared, KOLMO_TEST_ASSETS: pages },
    });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.reports.length, 1, r.stdout + r.stderr);
    const got = r.reports[0];
    const ok = (name) => assert.equal(got[name].ok, true, `${name}: ${got[name].error}`);
    const refused = (name, pattern) => {
      assert.equal(got[name].ok, false, `${name} should fail`);
      assert.match(got[name].error, pattern);
    };

    refused('plantedRead', /^fs\.read_text_file: path not allowed by the file-system scope/);
    refused('plantedReadBelow', /^fs\.read_text_file: /);
    assert.ok(got.temp.startsWith(`${planted}-`), got.temp);
    ok('tempWrite');
    ok('openPage');
    refused('script', /^opener\.open_path: will not open a program or launcher: /);
    refused('launcher', /^opener\.open_path: will not open a program or launcher: /);
    ok('mail');

    const lines = await recorded(desktop.log, [/kolmo_page\.html$/, /^mailto:/]);
    assert.deepEqual(lines.sort(), [`${got.temp}/kolmo_page.html`, 'mailto:someone@example.org?subject=Plan']);
    // The program's own folder went with it; what was planted is left alone.
    assert.equal(existsSync(got.temp), false);
    assert.ok(lstatSync(planted).isSymbolicLink());
  } finally {
    home.dispose();
  }
});
