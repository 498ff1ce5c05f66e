// Runs the real executable under a private session bus with fresh user folders, and collects
// what its test pages report.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/**
 * The program's own start page with `script` added to its head; the base keeps the program's
 * addresses, so the page loads the real interface.
 */
export function startPageWith(script) {
  const page = readFileSync(path.resolve('assets/index.html'), 'utf8');
  return page.replace('<head>', '<head>\n  <base href="kolmo://app/">').replace('</head>', script + '\n</head>');
}

export const pagesDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
// The test executable (the program with its test hooks allowed); a product executable named
// here is replaced by the test executable beside it.
export const app = testExecutable(process.env.KOLMO_APP ?? path.resolve('build/shell/kolmo_app_test'));
function testExecutable(given) {
  const beside = `${given}_test`;
  return path.basename(given) === 'kolmo_app' && existsSync(beside) ? beside : given;
}
const busConfig = path.join(path.dirname(fileURLToPath(import.meta.url)), 'session-bus.conf');
const busArgs = [`--config-file=${busConfig}`, '--'];

// The run's whole process group (bus, program, web processes), so nothing outlives a hung test.
export function killGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    child.kill('SIGKILL');
  }
}

export function freshHome() {
  const home = mkdtempSync(path.join(tmpdir(), 'kolmo-host-'));
  // A caret that does not blink leaves a screen that stops changing once the program is idle,
  // which the tests wait for (person.mjs, screenSettled).
  mkdirSync(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
  writeFileSync(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
  return {
    home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
    },
    dispose: () => {
      // A desktop service may have mounted something below the folder; unmount it first.
      spawnSync('fusermount', ['-uz', path.join(home, 'cache', 'doc')], { stdio: 'ignore' });
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 3 });
      } catch (e) {
        console.error(`could not remove ${home}: ${e.message}`);
      }
    },
  };
}

/**
 * Starts the program with `args`, the main window on the test page `page`, and waits for it to
 * exit. Resolves with the exit status, stdout, stderr and the parsed "kolmo-test:" reports.
 */
// The environment of a test run: test hooks on, the main window on the test page `page`.
function testEnv(page, env) {
  return {
    ...process.env,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    KOLMO_SHELL_TEST: '1',
    KOLMO_TEST_ASSETS: pagesDir,
    // Tests may hide the desktop's data folders (and with them its handlers); the web engine's
    // network process still needs the settings schemas.
    GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas',
    ...(page ? { KOLMO_START_PAGE: `__test__/${page}` } : {}),
    ...env,
  };
}

export function runApp({ args = [], rawArg, page, env = {}, timeoutMs = 60000, cwd, onReport, onStderr, onSpawn, exe = app, fileSizeLimitKiB } = {}) {
  return new Promise((resolve, reject) => {
    const fullEnv = testEnv(page, env);
    // `rawArg` is a printf format, so a test can pass bytes that are not UTF-8 ("bad\\377");
    // `fileSizeLimitKiB` runs the program under that file-size limit.
    const child = fileSizeLimitKiB
      ? spawn('bash', ['-c', `ulimit -f ${Number(fileSizeLimitKiB)} && exec "$@"`, '_', 'dbus-run-session', ...busArgs, exe, ...args], {
          env: fullEnv,
          cwd,
          detached: true,
        })
      : rawArg
      ? spawn(
          'bash',
          ['-c', 'exec "$@" "$(printf "$KOLMO_RAW_ARG")"', '_', 'dbus-run-session', ...busArgs, exe, ...args],
          { env: { ...fullEnv, KOLMO_RAW_ARG: rawArg }, cwd, detached: true },
        )
      : spawn('dbus-run-session', [...busArgs, exe, ...args], { env: fullEnv, cwd, detached: true });
    if (onSpawn) onSpawn(child);
    let stdout = '';
    let stderr = '';
    let seen = 0;
    child.stdout.on('data', (d) => {
      stdout += d;
      // Each complete report line, as it comes, for tests that act while the program runs.
      const lines = stdout.split('\n');
      for (; onReport && seen < lines.length - 1; seen++) {
        if (lines[seen].startsWith('kolmo-test: ')) onReport(JSON.parse(lines[seen].slice(12)), child);
      }
    });
    child.stderr.on('data', (d) => {
      stderr += d;
      if (onStderr) onStderr(stderr, child);
    });
    const timer = setTimeout(() => {
      killGroup(child);
      reject(new Error(`timed out; stdout: ${stdout}\nstderr: ${stderr}`));
    }, timeoutMs);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      const reports = stdout
        .split('\n')
        .filter((l) => l.startsWith('kolmo-test: '))
        .map((l) => JSON.parse(l.slice('kolmo-test: '.length)));
      resolve({ code, signal, stdout, stderr, reports });
    });
  });
}

/** Runs the program and later launches in one session bus (see session-driver.mjs). */
export function runSession({ args = [], page, plan = {}, env = {}, timeoutMs = 90000 } = {}) {
  return new Promise((resolve, reject) => {
    const fullEnv = testEnv(page, {
      KOLMO_APP: app,
      KOLMO_SESSION_PLAN: JSON.stringify({ ...plan, args }),
      ...env,
    });
    const driver = path.join(path.dirname(fileURLToPath(import.meta.url)), 'session-driver.mjs');
    const child = spawn('dbus-run-session', [...busArgs, process.execPath, driver], { env: fullEnv, detached: true });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => {
      killGroup(child);
      reject(new Error(`timed out; ${out}\n${err}`));
    }, timeoutMs);
    child.on('exit', () => {
      clearTimeout(timer);
      try {
        const line = out.split('\n').find((l) => l.startsWith('KOLMO-SESSION-RESULT '));
        const r = JSON.parse(line.slice('KOLMO-SESSION-RESULT '.length));
        r.reports = r.stdout
          .split('\n')
          .filter((l) => l.startsWith('kolmo-test: '))
          .map((l) => JSON.parse(l.slice('kolmo-test: '.length)));
        resolve(r);
      } catch (e) {
        reject(new Error(`driver failed: ${out}\n${err}`));
      }
    });
  });
}
