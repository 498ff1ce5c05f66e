import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import {
  cyclicComponents,
  findCycles,
  folderGraph,
  importGraph,
  importedNames,
} from './import-cycles.mjs';

const repoRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

describe('import names', () => {
  it('finds every import form and skips names in comments', () => {
    const source = `
      import { a } from './a';
      import type { B } from "../geo/b";
      import './side-effect';
      export { c } from './c';
      export * from './d';
      import {
        e,
        f,
      } from './ef';
      // import { g } from './commented';
      /* import { h } from './block'; */
      const url = 'https://example.invalid/x';
      const lazy = () => import('./lazy');
      import fs from 'node:fs';`;
    expect(importedNames(source)).toEqual([
      './a',
      '../geo/b',
      './side-effect',
      './c',
      './d',
      './ef',
      './lazy',
      'node:fs',
    ]);
  });
});

describe('cycle search', () => {
  let root = '';
  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = '';
  });
  function tree(files: Record<string, string>): string {
    root = mkdtempSync(path.join(tmpdir(), 'cycles-'));
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
      writeFileSync(path.join(root, name), text);
    }
    return root;
  }

  it.each([
    [
      'a file cycle through a type-only import',
      {
        'ui/low/a.ts': "import { b } from './b';",
        'ui/low/b.ts': "import type { C } from './c';",
        'ui/low/c.ts': "export { a } from './a';",
      },
      ['file cycle: ui/low/a.ts -> ui/low/b.ts -> ui/low/c.ts -> ui/low/a.ts'],
    ],
    [
      'a folder cycle between acyclic files',
      {
        'ui/low/a.ts': "import { x } from '../high/x';",
        'ui/low/b.ts': 'export const b = 1;',
        'ui/high/x.ts': "import { b } from '../low/b';",
      },
      [
        'folder cycle: ui/high -> ui/low -> ui/high (ui/high/x.ts imports ui/low/b.ts; ui/low/a.ts imports ui/high/x.ts)',
      ],
    ],
    [
      'a dynamic import closing a cycle',
      {
        'ui/low/a.ts': "export const f = () => import('./b');",
        'ui/low/b.ts': "import { f } from './a.js';",
      },
      ['file cycle: ui/low/a.ts -> ui/low/b.ts -> ui/low/a.ts'],
    ],
    [
      'imports that only go one way',
      {
        'ui/low/a.ts': 'export const a = 1;',
        'ui/low/b.ts': "import { a } from './a';\n// import { c } from '../high/c';",
        'ui/high/c.ts':
          "import { a } from '../low/a';\nimport { b } from '../low/b';\nimport x from 'pkg';",
      },
      [],
    ],
  ])('%s', (_name, files, expected) => {
    expect(findCycles(tree(files), ['ui'])).toEqual(expected);
  });
});

describe('the source tree', () => {
  const graph = importGraph(repoRoot, ['ui', 'tools', 'bench', 'lib', 'tests']);

  it('has no import cycle between files', () => {
    expect(cyclicComponents(graph)).toEqual([]);
  });

  // The geometry kernel imports nothing outside its folder; the foundation builds on
  // it; everything else builds on both.
  it.each([
    ...[...folderGraph(graph).folders.keys()].filter((f) => f.startsWith('ui/')).sort(),
    'tools',
    'bench/geometry',
    'bench/foundation',
  ])('has no folder cycle through %s', (folder) => {
    const { folders } = folderGraph(graph);
    expect(cyclicComponents(folders).filter((members) => members.includes(folder))).toEqual([]);
  });

  it('keeps the geometry kernel free of imports from other folders', () => {
    const outside = [...graph]
      .filter(([file]) => file.startsWith('ui/geometry/'))
      .flatMap(([file, targets]) =>
        targets.filter((t) => !t.startsWith('ui/geometry/')).map((t) => file + ' -> ' + t),
      );
    expect(outside).toEqual([]);
  });
});
