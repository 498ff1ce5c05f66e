// The shipped example plans for Node tests, read the way the program opens them: the element
// types as registered at start-up, the track library built from its descriptions, the plan loaded
// once, its modules fetched, then loaded again with every piece resolved.

import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { createPlanDocument, registerBuiltinElementTypes } from '../../app/documents';
import { documentServices, elementTypes, PlacedElement } from '../../document/element';
import { installElements } from '../../elements/install';
import type { PlanDocument } from '../../document/plan-document';
import { parseZvl } from '../../document/zvl';
import { ModuleStore } from '../../modules/module-store';
import { Box3 } from '../../geometry/box';
import { shippedLibrary } from '../../track/testing/shipped-library';

export const EXAMPLES_FOLDER = path.join(process.cwd(), 'assets/examples');

/** The example plans' file names, in name order. */
export function exampleFiles(): string[] {
  return readdirSync(EXAMPLES_FOLDER)
    .filter((f) => f.endsWith('.zvl'))
    .sort();
}

export interface ShippedExample {
  file: string;
  doc: PlanDocument;
  elements: PlacedElement[];
  bounds: {
    lower: { x: number; y: number; z: number };
    higher: { x: number; y: number; z: number };
  };
}

let registered = false;
const quiet = { log() {}, warn() {}, error() {} };

export async function loadShippedExample(file: string): Promise<ShippedExample> {
  if (!registered) {
    const services = documentServices();
    registerBuiltinElementTypes(elementTypes, services);
    installElements(elementTypes, services);
    registered = true;
  }
  const library = shippedLibrary();
  const doc = createPlanDocument({
    modules: (context) =>
      new ModuleStore({
        context,
        fetchBytes: async (url) => {
          const bytes = library.files.get(url.replace(/^modules\//, ''));
          if (!bytes) throw new Error('missing ' + url);
          return bytes;
        },
        collection: null,
        log: quiet,
      }),
    planScale: 87,
  });
  const store = doc.modules as ModuleStore;
  await store.start();
  const node = parseZvl(new Uint8Array(readFileSync(path.join(EXAMPLES_FOLDER, file))));
  if (!node) throw new Error(file + ' does not parse');
  const { log, warn } = console;
  // The document reports what it verifies and the attributes it does not know while loading.
  console.log = console.warn = () => {};
  try {
    await doc.load(node);
    await Promise.allSettled([...doc.requestedModules].map((name) => store.loadModule(name)));
    await doc.load(node);
  } finally {
    console.log = log;
    console.warn = warn;
  }
  const elements = doc.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  const box = new Box3();
  for (const e of elements) {
    const b = e.boundingBox();
    if (b) box.addBox(b);
  }
  return {
    file,
    doc,
    elements,
    bounds: {
      lower: { x: box.lower.x, y: box.lower.y, z: box.lower.z },
      higher: { x: box.higher.x, y: box.higher.y, z: box.higher.z },
    },
  };
}
