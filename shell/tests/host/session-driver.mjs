// Runs inside one private session bus: starts the program, and starts later launches when the
// first one's pages report the phases named in the plan. Prints the primary's output.
import { spawn } from 'node:child_process';

const plan = JSON.parse(process.env.KOLMO_SESSION_PLAN);
const app = process.env.KOLMO_APP;
let stdout = '';
let stderr = '';
const launches = [];

const primary = spawn(app, plan.args ?? [], { env: process.env });
primary.stderr.on('data', (d) => (stderr += d));
primary.stdout.on('data', (d) => {
  stdout += d;
  for (const line of String(d).split('\n')) {
    if (!line.startsWith('kolmo-test: ')) continue;
    const report = JSON.parse(line.slice(12));
    const step = (plan.onPhase ?? {})[report.phase];
    if (!step) continue;
    const child = spawn(app, step.args, { env: process.env, cwd: step.cwd });
    const done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    launches.push(done);
  }
});
primary.on('exit', async (code) => {
  const codes = await Promise.all(launches);
  process.stdout.write('\nKOLMO-SESSION-RESULT ' + JSON.stringify({ code, stdout, stderr, launchCodes: codes }) + '\n');
});
