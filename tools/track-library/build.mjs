#!/usr/bin/env node
// Builds and validates the shipped track library (see main.ts):
//
//   node tools/track-library/build.mjs OUTDIR [--check-only]
//
// The generator is written in TypeScript against the interface layer's own
// ZVL writer and track classes; it is bundled to a temporary file and run.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runBundled } from '../bundled/run-bundled.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The bundle runs from a temporary folder, so it is told where the descriptions are.
const args = ['--systems', path.join(here, 'systems'), ...process.argv.slice(2)];
process.exit(await runBundled(path.join(here, 'main.ts'), args, 'kolmo-track-library-'));
