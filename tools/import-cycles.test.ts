import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { afterEach, describe, expect, it } from 'vitest';
import {
  cyclicComponents,
  findCycles,
  folderGraph,
  importGraph,
  importedNames,
  inTestingFolder,
  isProductFile,
  folderOf,
  layerImports,
  testingImports,
} from './import-cycles.mjs';

const repoRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

let root = '';
afterEach(() => {
  if (root) rmSync(root, { recursive: true, force: true });
  root = '';
});
/** A temporary source tree of the given files (removed after the test). */
function tree(files: Record<string, string>): string {
  root = mkdtempSync(path.join(tmpdir(), 'cycles-'));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}

/** The source files (paths from root) esbuild puts into the bundle of an entry. */
async function bundleInputs(at: string, entry: string): Promise<string[]> {
  const result = await build({
    entryPoints: [path.join(at, entry)],
    absWorkingDir: at,
    bundle: true,
    write: false,
    metafile: true,
    format: 'esm',
    target: ['es2022'],
    logLevel: 'silent',
  });
  return Object.keys(result.metafile.inputs);
}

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
      'tests and test support of a low folder building on a high one',
      {
        'ui/low/a.ts': 'export const a = 1;',
        'ui/low/a.test.ts': "import { c } from '../high/c';",
        'ui/low/testing/fixture.ts': "import { c } from '../../high/c';",
        'ui/high/c.ts': "import { a } from '../low/a';\nexport const c = a;",
      },
      [],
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

describe('imports of test support', () => {
  it.each([
    [
      'a product file importing a fixture, by type and by a dynamic import',
      {
        'ui/low/a.ts': "import { f } from './testing/fixture';",
        'ui/low/b.ts': "import type { F } from './testing/fixture';",
        'ui/high/c.ts': "export const g = () => import('../low/testing/fixture');",
        'ui/low/testing/fixture.ts': 'export const f = 1;',
      },
      [
        'product file imports test support: ui/high/c.ts imports ui/low/testing/fixture.ts',
        'product file imports test support: ui/low/a.ts imports ui/low/testing/fixture.ts',
        'product file imports test support: ui/low/b.ts imports ui/low/testing/fixture.ts',
      ],
    ],
    [
      'tests, browser tests, benchmarks, tools, the harness and test support importing it',
      {
        'ui/low/a.test.ts': "import { f } from './testing/fixture';",
        'ui/low/a.browser.test.ts': "import { f } from './testing/fixture';",
        'ui/low/testing/page.ts': "import { f } from './fixture';",
        'ui/low/testing/fixture.ts': "import { a } from '../a';",
        'ui/low/a.ts': 'export const a = 1;',
        'bench/low/run.ts': "import { f } from '../../ui/low/testing/fixture';",
        'tools/make.mjs': "import { f } from '../ui/low/testing/fixture';",
        'tests/browser/harness.ts': "import { f } from '../../ui/low/testing/fixture';",
      },
      [],
    ],
  ])('%s', (_name, files, expected) => {
    const at = tree(files);
    expect(testingImports(importGraph(at, ['ui', 'bench', 'tools', 'tests'])).sort()).toEqual(
      expected,
    );
  });

  it('finds a testing/ file that the entry pulls into a bundle', async () => {
    const at = tree({
      'ui/app/main.ts': "import { f } from '../low/a';\nconsole.log(f);",
      'ui/low/a.ts': "export { f } from './testing/fixture';",
      'ui/low/testing/fixture.ts': 'export const f = 1;',
    });
    expect((await bundleInputs(at, 'ui/app/main.ts')).filter(inTestingFolder)).toEqual([
      'ui/low/testing/fixture.ts',
    ]);
  });
});

describe('layers', () => {
  it('finds product files of a folder importing from the folders it sits below, not its tests', () => {
    const at = tree({
      'ui/low/a.ts': "import { v } from '../view/v';\nimport type { W } from '../view/w';\nimport { g } from '../geo/g';",
      'ui/low/a.test.ts': "import { v } from '../view/v';",
      'ui/low/testing/page.ts': "import { v } from '../../view/v';",
      'ui/view/v.ts': 'export const v = 1;',
      'ui/view/w.ts': 'export type W = number;',
      'ui/geo/g.ts': 'export const g = 1;',
    });
    expect(layerImports(importGraph(at, ['ui']), [{ folder: 'ui/low', below: ['ui/view'] }]).sort()).toEqual([
      'layer broken: ui/low/a.ts imports ui/view/v.ts (ui/low sits below ui/view)',
      'layer broken: ui/low/a.ts imports ui/view/w.ts (ui/low sits below ui/view)',
    ]);
  });

  it('keeps the editor below the dialogs, the exchange formats and the application', () => {
    const at = tree({
      'ui/editor/commands.ts': "import { k } from '../dialogs/keyboard';\nimport { d } from '../document/model';",
      'ui/editor/clipboard.ts': "import type { W } from '../exchange/svg-writer';\nexport const c = 1;",
      'ui/editor/drop.ts': "import { a } from '../app/app';",
      'ui/editor/drop.test.ts': "import { a } from '../app/app';",
      'ui/dialogs/keyboard.ts': 'export const k = 1;',
      'ui/exchange/svg-writer.ts': "import { c } from '../editor/clipboard';\nexport type W = number;",
      'ui/app/app.ts': 'export const a = 1;',
      'ui/document/model.ts': 'export const d = 1;',
    });
    expect(layerImports(importGraph(at, ['ui'])).sort()).toEqual([
      'layer broken: ui/editor/clipboard.ts imports ui/exchange/svg-writer.ts (ui/editor sits below ui/exchange)',
      'layer broken: ui/editor/commands.ts imports ui/dialogs/keyboard.ts (ui/editor sits below ui/dialogs)',
      'layer broken: ui/editor/drop.ts imports ui/app/app.ts (ui/editor sits below ui/app)',
    ]);
  });
});

describe('the tools', () => {
  it('are a folder each, below the application, and the editor and its helpers sit below them', () => {
    const at = tree({
      'ui/tools/path/install.ts': "import type { S } from '../services';\nimport { a } from '../../app/app';\nimport { m } from '../../editing/mode-panel';",
      'ui/tools/path/install.test.ts': "import { a } from '../../app/app';",
      'ui/tools/polygon/mode.ts': "import { install } from '../path/install';",
      'ui/tools/services.ts': 'export type S = number;',
      'ui/editor/kit.ts': "import { install } from '../tools/path/install';",
      'ui/editing/mode-panel.ts': "import { mode } from '../tools/polygon/mode';\nexport const m = 1;",
      'ui/app/app.ts': "import { install } from '../tools/path/install';\nexport const a = 1;",
    });
    const graph = importGraph(at, ['ui']);
    expect(['ui/tools/path/install.ts', 'ui/tools/services.ts', 'ui/tools/path/install.test.ts'].map(folderOf)).toEqual(['ui/tools/path', 'ui/tools', 'ui/tools/path (tests)']);
    expect(layerImports(graph).sort()).toEqual([
      'layer broken: ui/editing/mode-panel.ts imports ui/tools/polygon/mode.ts (ui/editing sits below ui/tools)',
      'layer broken: ui/editor/kit.ts imports ui/tools/path/install.ts (ui/editor sits below ui/tools)',
      'layer broken: ui/tools/path/install.ts imports ui/app/app.ts (ui/tools sits below ui/app)',
    ]);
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

  it('has no product file importing from a testing/ folder', () => {
    expect(testingImports(graph)).toEqual([]);
  });

  it('keeps the document model below the views: no renderer, widget, editor or application import', () => {
    expect(layerImports(graph)).toEqual([]);
  });

  it('bundles nothing from a testing/ folder into the interface', async () => {
    const inputs = await bundleInputs(repoRoot, 'ui/app/main.ts');
    expect(inputs).toContain('ui/app/main.ts');
    expect(inputs.filter(inTestingFolder)).toEqual([]);
  });

  it('imports no benchmark-only package into a product file', () => {
    // These are installed for measurements and test read-backs; the program never ships them.
    const benchOnly = ['three', 'manifold-3d', 'fast-xml-parser', 'fast-png', 'pngjs'];
    const found = [...graph.keys()]
      .filter(isProductFile)
      .flatMap((file) =>
        importedNames(readFileSync(path.join(repoRoot, file), 'utf8'))
          .filter((name) => benchOnly.some((p) => name === p || name.startsWith(p + '/')))
          .map((name) => file + ' -> ' + name),
      );
    expect([...graph.keys()].some((f) => f.startsWith('ui/exchange/'))).toBe(true);
    expect(found).toEqual([]);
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
