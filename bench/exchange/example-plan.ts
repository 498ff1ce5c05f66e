// A shipped example plan read the way the program opens it: the element types as registered at
// start-up, the track library as `make ui` builds it (or BENCH_MODULES), the plan loaded once,
// its modules fetched, then loaded again with every piece resolved. Shared by the export
// benchmark and the export dump.

import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { createPlanDocument, registerBuiltinElementTypes } from '../../ui/app/documents';
import { documentServices, elementTypes, PlacedElement } from '../../ui/document/element';
import { installElements } from '../../ui/elements/install';
import type { PlanDocument } from '../../ui/document/plan-document';
import { parseZvl } from '../../ui/document/zvl';
import { ModuleStore } from '../../ui/modules/module-store';
import { Box3 } from '../../ui/geometry/box';

export const examplesFolder = path.join(process.cwd(), 'assets/examples');

let registered = false;

/** The example plans' file names, largest first. */
export function examplesBySize(): string[] {
  const files = readdirSync(examplesFolder).filter((f) => f.endsWith('.zvl'));
  const size = (f: string) => statSync(path.join(examplesFolder, f)).size;
  return files.sort((a, b) => size(b) - size(a) || (a < b ? -1 : 1));
}

export interface LoadedExample {
  file: string;
  doc: PlanDocument;
  elements: PlacedElement[];
  bounds: {
    lower: { x: number; y: number; z: number };
    higher: { x: number; y: number; z: number };
  };
}

export async function loadExample(file: string): Promise<LoadedExample> {
  if (!registered) {
    const services = documentServices();
    registerBuiltinElementTypes(elementTypes, services);
    installElements(elementTypes, services);
    registered = true;
  }
  const modules =
    path.join(process.cwd(), process.env.BENCH_MODULES ?? 'build/ui-dist/modules') + '/';
  const doc = createPlanDocument({
    modules: (context) =>
      new ModuleStore({
        context,
        root: modules,
        fetchBytes: async (url) => new Uint8Array(readFileSync(url)),
        collection: null,
        log: { log() {}, warn() {}, error: console.error },
      }),
    planScale: 87,
  });
  const store = doc.modules as ModuleStore;
  await store.start();
  const node = parseZvl(new Uint8Array(readFileSync(path.join(examplesFolder, file))));
  if (!node) throw new Error(file + ' does not parse');
  await doc.load(node);
  await Promise.allSettled([...doc.requestedModules].map((name) => store.loadModule(name)));
  await doc.load(node);
  const elements = doc.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  const box = new Box3();
  for (const e of elements) {
    const b = e.boundingBox();
    if (b) box.addBox(b);
  }
  const bounds = {
    lower: { x: box.lower.x, y: box.lower.y, z: box.lower.z },
    higher: { x: box.higher.x, y: box.higher.y, z: box.higher.z },
  };
  return { file, doc, elements, bounds };
}

/** Quiets the document's load messages ("Verifying model", unknown attributes) while loading. */
export async function quietly<T>(run: () => Promise<T>): Promise<T> {
  const { log, warn } = console;
  console.log = console.warn = () => {};
  try {
    return await run();
  } finally {
    console.log = log;
    console.warn = warn;
  }
}
