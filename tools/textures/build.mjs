#!/usr/bin/env node
// Draws the texture files the program asks for and writes their catalogue (see main.ts):
//
//   node tools/textures/build.mjs [OUTDIR]        (default: build/ui-dist)
//
// The drawing is written in TypeScript against the interface layer's own
// procedural textures and material library; it is bundled to a temporary
// file and run.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runBundled } from '../bundled/run-bundled.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const outdir = path.resolve(root, process.argv[2] ?? 'build/ui-dist');
process.exit(await runBundled(path.join(here, 'main.ts'), ['--root', root, outdir], 'kolmo-textures-'));
