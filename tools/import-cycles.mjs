#!/usr/bin/env node
// Finds import cycles between source files and between folders, and product
// files that import test support from a testing/ folder.
//
//   node tools/import-cycles.mjs [DIR ...]        (default: ui)
//
// Every relative import counts: `import`, `import type`, `export … from` and
// `import('…')` with a literal name. A folder is a file's directory cut to
// its first two levels (ui/geometry, ui/foundation), three under ui/tools
// (ui/tools/path: each tool is a folder of its own), so the interface
// subsystems form one graph of folders above the graph of files; the tests
// and test support of a folder are a folder of their own beside it
// (ui/document (tests)), which may build on any other. A product file
// is one that is not a test, a benchmark (bench/), a tool (tools/), the
// browser-test harness (tests/) or inside a testing/ folder. The document
// model sits below the views: nothing in ui/document imports the scene, the
// renderers, the widget set or the application; the editor is the kernel
// of the interface and imports neither the dialogs, nor the exchange formats,
// nor the tools, nor the application, nor the folders of the element types
// and their solids (what it needs of an element type, the type registers
// with it); the editing helpers sit below the tools; no tool imports the
// application (the application installs the tools); the tutorials sit with
// the widget set, below the dialogs, the editor, the tools and the
// application that start them. A rule of a folder
// holds for the folders inside it (ui/tools for every tool).
// Prints each finding and exits with status 1 when there is one.

import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = /\.(?:ts|mts|mjs|js)$/;
const RESOLVE_SUFFIXES = ['', '.ts', '.mts', '.mjs', '.js', '/index.ts', '/index.mjs'];

/** The text with comments blanked; string contents are kept so that import names survive. */
export function stripComments(text) {
  let out = '';
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '/') {
      while (i < n && text[i] !== '\n') i++;
      continue;
    }
    if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      const stop = end < 0 ? n : end + 2;
      out += text.slice(i, stop).replace(/[^\n]/g, ' ');
      i = stop;
      continue;
    }
    if (c === "'" || c === '"' || c === '`') {
      let j = i + 1;
      while (j < n && text[j] !== c) {
        if (text[j] === '\\') j++;
        else if (c !== '`' && text[j] === '\n') break;
        j++;
      }
      out += text.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    out += c;
    i++;
  }
  return out;
}

const STATIC_IMPORT =
  /(?:^|[;\s}])(?:import|export)\s+(?:type\s+)?(?:[\w$*{}\s,]*?\s*from\s*)?(['"])([^'"\n]+)\1/g;
const DYNAMIC_IMPORT = /\bimport\s*\(\s*(['"])([^'"\n]+)\1\s*\)/g;

/** The module names a source text imports, in order of appearance, without repeats. */
export function importedNames(text) {
  const code = stripComments(text);
  const found = [];
  for (const re of [STATIC_IMPORT, DYNAMIC_IMPORT]) {
    re.lastIndex = 0;
    for (let m = re.exec(code); m; m = re.exec(code)) found.push({ at: m.index, name: m[2] });
  }
  found.sort((a, b) => a.at - b.at);
  return [...new Set(found.map((f) => f.name))];
}

function listSources(root, dir, out) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name.startsWith('.')) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) listSources(root, full, out);
    else if (
      SOURCE.test(entry.name) &&
      !entry.name.endsWith('.d.ts') &&
      !entry.name.endsWith('.d.mts')
    ) {
      out.push(path.relative(root, full).split(path.sep).join('/'));
    }
  }
}

function resolveImport(root, fromFile, name) {
  if (!name.startsWith('./') && !name.startsWith('../')) return null;
  const base = path.posix.normalize(path.posix.join(path.posix.dirname(fromFile), name));
  const candidates = [base.replace(/\.js$/, '.ts'), base];
  for (const c of candidates) {
    for (const suffix of RESOLVE_SUFFIXES) {
      const file = c + suffix;
      const full = path.join(root, file);
      if (existsSync(full) && statSync(full).isFile()) return file;
    }
  }
  return null;
}

/** Folders whose subfolders are folders of their own: each tool of ui/tools. */
const DEEP_FOLDERS = ['ui/tools'];

/**
 * The folder a file belongs to: its directory cut to two levels (three inside
 * ui/tools); the tests and test support of a folder apart (benchmarks, tools
 * and the harness are folders of their own anyway).
 */
export function folderOf(file) {
  const parts = file.split('/');
  parts.pop();
  const levels = DEEP_FOLDERS.includes(parts.slice(0, 2).join('/')) ? 3 : 2;
  const folder = parts.slice(0, levels).join('/') || '.';
  return isProductFile(file) || ['bench', 'tools', 'tests'].includes(parts[0]) ? folder : folder + ' (tests)';
}

/**
 * The import graph of the sources under the given directories of root.
 * @returns {Map<string, string[]>} file -> files it imports (only those found among the sources)
 */
export function importGraph(root, dirs) {
  const files = [];
  for (const d of dirs) {
    const full = path.join(root, d);
    if (existsSync(full)) listSources(root, full, files);
  }
  const known = new Set(files);
  const graph = new Map();
  for (const file of files.sort()) {
    const targets = [];
    for (const name of importedNames(readFileSync(path.join(root, file), 'utf8'))) {
      const target = resolveImport(root, file, name);
      if (target && known.has(target) && !targets.includes(target)) targets.push(target);
    }
    graph.set(file, targets);
  }
  return graph;
}

/** Strongly connected components with more than one member or a self-loop (Tarjan, iterative). */
export function cyclicComponents(graph) {
  const index = new Map();
  const low = new Map();
  const onStack = new Set();
  const stack = [];
  const result = [];
  let counter = 0;
  for (const start of graph.keys()) {
    if (index.has(start)) continue;
    const work = [{ node: start, next: 0 }];
    index.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const top = work[work.length - 1];
      const edges = graph.get(top.node) ?? [];
      if (top.next < edges.length) {
        const to = edges[top.next++];
        if (!index.has(to)) {
          index.set(to, counter);
          low.set(to, counter++);
          stack.push(to);
          onStack.add(to);
          work.push({ node: to, next: 0 });
        } else if (onStack.has(to)) {
          low.set(top.node, Math.min(low.get(top.node), index.get(to)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].node;
        low.set(parent, Math.min(low.get(parent), low.get(top.node)));
      }
      if (low.get(top.node) === index.get(top.node)) {
        const members = [];
        let m;
        do {
          m = stack.pop();
          onStack.delete(m);
          members.push(m);
        } while (m !== top.node);
        const selfLoop = (graph.get(top.node) ?? []).includes(top.node);
        if (members.length > 1 || selfLoop) result.push(members.sort());
      }
    }
  }
  return result;
}

/** One closed walk through a component, starting and ending at its first member. */
export function cyclePath(graph, members) {
  const inside = new Set(members);
  const start = members[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift();
    for (const to of graph.get(node) ?? []) {
      if (!inside.has(to)) continue;
      if (to === start) {
        const walk = [start];
        for (let at = node; at !== start; at = previous.get(at)) walk.splice(1, 0, at);
        walk.push(start);
        return walk;
      }
      if (!previous.has(to)) {
        previous.set(to, node);
        queue.push(to);
      }
    }
  }
  return [start, start];
}

/** The graph of folders, with one importing file pair kept per folder edge to explain it. */
export function folderGraph(graph) {
  const folders = new Map();
  const witness = new Map();
  for (const [file, targets] of graph) {
    const from = folderOf(file);
    if (!folders.has(from)) folders.set(from, []);
    for (const target of targets) {
      const to = folderOf(target);
      if (to === from) continue;
      if (!folders.get(from).includes(to)) folders.get(from).push(to);
      const key = from + ' -> ' + to;
      if (!witness.has(key)) witness.set(key, file + ' imports ' + target);
    }
  }
  return { folders, witness };
}

/** Every cycle among files and among folders, as readable lines (none when the graph is acyclic). */
export function findCycles(root, dirs) {
  const graph = importGraph(root, dirs);
  const lines = [];
  for (const members of cyclicComponents(graph)) {
    lines.push('file cycle: ' + cyclePath(graph, members).join(' -> '));
  }
  const { folders, witness } = folderGraph(graph);
  for (const members of cyclicComponents(folders)) {
    const walk = cyclePath(folders, members);
    const steps = [];
    for (let i = 0; i + 1 < walk.length; i++)
      steps.push(witness.get(walk[i] + ' -> ' + walk[i + 1]));
    lines.push('folder cycle: ' + walk.join(' -> ') + ' (' + steps.join('; ') + ')');
  }
  return lines;
}

/** Whether a file lies inside a testing/ folder. */
export function inTestingFolder(file) {
  return file.split('/').slice(0, -1).includes('testing');
}

/** Whether a file is a product file: not a test, benchmark, tool, test harness or test support. */
export function isProductFile(file) {
  const top = file.split('/')[0];
  if (top === 'bench' || top === 'tools' || top === 'tests') return false;
  return !/\.test\.(?:ts|mts|mjs|js)$/.test(file) && !inTestingFolder(file);
}

/** Every import of a testing/ file by a product file, as readable lines. */
export function testingImports(graph) {
  const lines = [];
  for (const [file, targets] of graph) {
    if (!isProductFile(file)) continue;
    for (const target of targets)
      if (inTestingFolder(target))
        lines.push('product file imports test support: ' + file + ' imports ' + target);
  }
  return lines;
}

/** Folders of the interface layer and the folders they may not import from (each with the folders inside it). */
export const LAYER_RULES = [
  { folder: 'ui/document', below: ['ui/scene', 'ui/webgpu', 'ui/toolkit', 'ui/app', 'ui/editor', 'ui/tools'] },
  { folder: 'ui/editor', below: ['ui/dialogs', 'ui/exchange', 'ui/app', 'ui/tools', 'ui/track', 'ui/elements', 'ui/structures', 'ui/csg'] },
  { folder: 'ui/editing', below: ['ui/tools', 'ui/app'] },
  { folder: 'ui/tools', below: ['ui/app'] },
  { folder: 'ui/tutorials', below: ['ui/dialogs', 'ui/editor', 'ui/tools', 'ui/app'] },
];

/** Whether a folder is the named one or inside it (ui/tools/path is inside ui/tools). */
function within(folder, name) {
  return folder === name || folder.startsWith(name + '/');
}

/** Every product import that crosses a layer rule, as readable lines. */
export function layerImports(graph, rules = LAYER_RULES) {
  const lines = [];
  for (const [file, targets] of graph) {
    if (!isProductFile(file)) continue;
    const from = folderOf(file);
    const rule = rules.find((r) => within(from, r.folder));
    if (!rule) continue;
    for (const target of targets) {
      const to = folderOf(target);
      const above = rule.below.find((name) => within(to, name));
      if (above && !within(to, rule.folder))
        lines.push('layer broken: ' + file + ' imports ' + target + ' (' + rule.folder + ' sits below ' + above + ')');
    }
  }
  return lines;
}

export function main(argv) {
  const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
  const dirs = argv.length > 0 ? argv : ['ui'];
  const graph = importGraph(root, dirs);
  const lines = [...findCycles(root, dirs), ...testingImports(graph), ...layerImports(graph)];
  for (const line of lines) console.log(line);
  return lines.length > 0 ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
