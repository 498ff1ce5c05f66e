// A plan that carries another version of a module the user has in the own library, opened in
// the real program from the command line: the question "Module in this plan" comes up with what
// differs, a person answers "Keep both" with a click, the answer is stored on disk, and the same
// plan opened again in a new run of the program asks nothing.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, screenshot } from './person.mjs';

const PLAN_NAME = 'carried.zvl';
const MODULE = 'Own Track';

/** A module of straights (piece id to length) with a modification stamp. */
function moduleText(pieces, modified) {
  const rails = Object.entries(pieces)
    .map(
      ([id, len]) =>
        `\t<Rail name="${id}" kind="straight">\n\t\t<Path name="p0" a="c0" b="c1">\n\t\t\t<LSeg track="true" len="${len}"/>\n\t\t</Path>\n` +
        `\t\t<Connector name="c0" dir="-1,0,0"/>\n\t\t<Connector name="c1" pos="${len},0,0"/>\n\t</Rail>\n`,
    )
    .join('');
  return `<Module name="${MODULE}" scale="87" tracksize="16.5" modified="${modified}">\n${rails}</Module>`;
}

/** A plan of one piece of the module, carrying its own (older, changed) version of it. */
function planText() {
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5">\n' +
    '\t<Properties id="1">\n\t\t<f id="scale" value="87"/>\n\t</Properties>\n' +
    `\t<RefExt id="2" layer="0" refname="A" mod="${MODULE}"/>\n` +
    `\t<Lib id="Lib">\n${moduleText({ A: 120, B: 60 }, 4)}\n\t</Lib>\n</Plan>\n`
  );
}

const probe = (run) => `<script>
(() => {
${pagePrelude(180000)}
  const question = () => dialog('Module in this plan');
  async function run() {
    if ('${run}' === 'again') {
      await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
      const app = window.kolmo;
      await until(() => app.getFileName() === '${PLAN_NAME}' && !app.loading, 'the opened plan');
      // The reconciliation runs after the load; once the stores are idle it has asked or not.
      await app.moduleStore.whenIdle();
      for (let i = 0; i < 10; i++) await frame();
      return { phase: 'done', asked: !!question() };
    }
    // The plan named on the command line is opened during the start-up, which goes on once it is answered.
    await until(() => question(), 'the question');
    await frame();
    const q = question();
    const keep = [...q.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Keep both');
    await shell.invoke('__test_report', {
      phase: 'question',
      message: q.querySelector('.module-reconcile-message').textContent,
      lines: [...q.querySelectorAll('.module-reconcile-line')].map((e) => e.textContent),
      warnings: [...q.querySelectorAll('.module-reconcile-warning')].map((e) => e.textContent),
      buttons: [...q.querySelectorAll('.ixo-dialog-footer button')].map((b) => b.textContent.trim()),
      keep: onScreen(keep),
    });
    await until(() => !question(), 'the question closing');
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    // The answer is kept in the user's files; the run ends once it is there.
    const store = app.platform.userFileStore();
    let stored = null;
    while (!stored) {
      stored = await store.readFile('decisions', 'reconcile.json').catch(() => null);
      if (!stored) await wait(100);
    }
    return { phase: 'done', asked: true };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }),
    );
  });
})();
</script>`;

const settle = () => new Promise((done) => setTimeout(done, 1500));

/** One run of the program over the plan in the home folder; `onQuestion` answers the question. */
async function openPlan(home, pages, run, onQuestion) {
  let final = null;
  let question = null;
  let acting = Promise.resolve();
  const plan = path.join(home.home, PLAN_NAME);
  const r = await runApp({
    args: [plan],
    page: 'reconcile-' + run + '.html',
    env: { ...home.env, KOLMO_TEST_ASSETS: pages },
    timeoutMs: 300000,
    onReport: (report, child) => {
      const act = (what) => {
        acting = acting.then(what);
        acting.catch(() => killGroup(child));
      };
      if (report.phase === 'question') {
        question = report;
        act(() => onQuestion(report));
      } else if (report.phase === 'done' || report.phase === 'error') {
        final = report;
        acting.finally(() => killGroup(child));
      }
    },
  });
  await acting;
  assert.ok(final, 'no final report from the page\n' + r.stderr);
  assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
  assert.deepEqual(final.errors, []);
  return { final, question };
}

test('a plan carrying another version of an own module asks once; "Keep both" is remembered for the next opening', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-reconcile-page-'));
  const home = freshHome();
  const userFiles = path.join(home.env.XDG_DATA_HOME, 'example.kolmo.t5', 'user-files');
  try {
    for (const run of ['first', 'again']) writeFileSync(path.join(pages, 'reconcile-' + run + '.html'), startPageWith(probe(run)));
    mkdirSync(path.join(userFiles, 'modules'), { recursive: true });
    writeFileSync(path.join(userFiles, 'modules', MODULE + '.zvl'), moduleText({ A: 100, C: 40 }, 9));
    writeFileSync(path.join(home.home, PLAN_NAME), planText());

    let shot = null;
    const first = await openPlan(home, pages, 'first', async (q) => {
      await settle();
      shot = screenshot('reconcile', 'question');
      await clickAt(q.keep.x, q.keep.y);
    });
    assert.ok(shot, 'the question was not photographed');
    const q = first.question;
    assert.ok(q, 'the question did not come up');
    assert.equal(q.message, `The module "${MODULE}" in this plan differs from the one in your library.`);
    assert.deepEqual(q.lines, [
      'The version in your library was changed more recently.',
      'Elements in the plan version: 2',
      'Elements in your library version: 2',
      'Only in the plan: B',
      'Only in your library: C',
      'Changed in both: A',
    ]);
    assert.deepEqual(q.warnings, [
      'Taking the version from the plan would remove 1 element(s) from your library version: C',
      'Taking the version from the plan would replace your newer version with an older one.',
    ]);
    assert.deepEqual(q.buttons, ['Keep both', 'Replace my library version with the plan version', 'Use my library version']);
    const stored = JSON.parse(readFileSync(path.join(userFiles, 'decisions', 'reconcile.json'), 'utf8'));
    assert.deepEqual(
      stored.decisions.map((d) => [d.kind, d.name, d.choice]),
      [['modules', MODULE, 'keep-both']],
    );

    const again = await openPlan(home, pages, 'again', async () => {});
    assert.equal(again.question, null);
    assert.equal(again.final.asked, false);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
