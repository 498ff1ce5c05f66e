import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  loadRepository,
  loadRepositoryObjects,
  OBJECT_REPOSITORY_ASSETS,
  repositoryScaleFactor,
} from './object-repository-model';
import { registerElementType } from '../document/element';
import { ObjectRepository, RepObject } from '../document/plan-elements';
import { SolidPrimitive } from '../elements/solid-primitive';

registerElementType('ObjectRepository', () => new ObjectRepository());
registerElementType('RepObject', () => new RepObject());
registerElementType('SolidPrimitive', () => new SolidPrimitive());

const respond =
  (body: string, status = 200, statusText = 'OK') =>
  async () =>
    new Response(status === 200 ? body : null, { status, statusText });

describe('the repository scale factor', () => {
  it.each([
    [87, 160, 87 / 160],
    [160, 87, 160 / 87],
    [87, 87, 1],
    [undefined, 87, 1],
    [0, 87, 1],
    [87, undefined, 1],
    [87, -1, 1],
  ])('1:%s into 1:%s', (from, to, factor) =>
    expect(repositoryScaleFactor(from, to)).toBeCloseTo(factor, 12),
  );
});

describe('loading a repository', () => {
  const doc = `<ObjectRepository name="r">
    <RepObject name="House" scale="87"><SolidPrimitive name="a"/><SolidPrimitive name="b"/></RepObject>
    <RepObject name="Shed"><SolidPrimitive name="c"/></RepObject>
    <RepObject name="Empty"/>
  </ObjectRepository>`;

  it('takes the first child of every RepObject, named after it, and the positive scales', async () => {
    const contents = await loadRepository('objects/x.zvl', null, respond(doc));
    expect(contents.objects.map((o) => o.id)).toEqual(['House', 'Shed']);
    expect(contents.objects.every((o) => o instanceof SolidPrimitive)).toBe(true);
    expect([...contents.scales]).toEqual([['House', 87]]);
  });

  it('says which asset failed and how', async () => {
    await expect(
      loadRepositoryObjects('objects/gone.zvl', null, respond('', 404, 'Not Found')),
    ).rejects.toThrow('objects/gone.zvl not available: 404 Not Found');
    await expect(
      loadRepositoryObjects('objects/bad.zvl', null, respond('this is no zvl')),
    ).rejects.toThrow('objects/bad.zvl is not an ZVL document');
  });

  it('names only shipped repositories', () => {
    for (const [, path] of OBJECT_REPOSITORY_ASSETS)
      expect(() => readFileSync(join('assets', path))).not.toThrow();
  });
});

describe('the shipped repositories', () => {
  it('each give placed objects, and every one of them goes into a 1:160 plan scaled from the scale it was made for', async () => {
    const { createDocumentContext } = await import('../app/documents');
    const { installElements } = await import('../elements/install');
    const { documentServices, elementTypes } = await import('../document/element');
    const { scaledRepositoryObject } = await import('./object-repository-dialog');
    // the element types as the program registers them at start
    installElements(elementTypes, documentServices());
    const context = createDocumentContext({ planScale: 160 });
    const fromDisk = async (url: string | URL | Request) =>
      new Response(readFileSync(join('assets', String(url))));
    for (const [name, path] of OBJECT_REPOSITORY_ASSETS) {
      const { objects, scales } = await loadRepository(path, context, fromDisk);
      expect(objects.length, name).toBeGreaterThan(0);
      expect(new Set(objects.map((o) => o.id)).size, name + ': one id per object').toBe(
        objects.length,
      );
      for (const object of objects) {
        const warnings: string[] = [];
        const factor = repositoryScaleFactor(scales.get(object.id), 160);
        const copy = scaledRepositoryObject(object, factor, (t) => void warnings.push(t));
        expect(copy, object.id).not.toBe(object);
        expect(copy.type).toBe(object.type);
        expect(warnings, object.id).toEqual([]);
        const before = object.boundingBox();
        const after = copy.boundingBox();
        if (
          factor !== 1 &&
          before &&
          after &&
          !before.isEmpty &&
          before.higher.z - before.lower.z > 0
        )
          expect(
            (after.higher.z - after.lower.z) / (before.higher.z - before.lower.z),
            object.id,
          ).toBeCloseTo(factor, 3);
      }
    }
  });
});
