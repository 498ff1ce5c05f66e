import { describe, expect, it } from 'vitest';
import { TriangleMesh, newSolidMesh } from '../../elements/triangle-mesh';
import { Group } from '../../elements/group';
import type { PlacedElement } from '../../document/element';
import { meshMenuEntries, type MeshMenuActions } from './mesh-menus';

function recording() {
  const calls: string[] = [];
  const actions: MeshMenuActions = {
    exportStl: (s) => calls.push('stl:' + s.length),
    export3mf: (s) => calls.push('3mf:' + s.length),
    exportGltf: (s) => calls.push('gltf:' + s.length),
    processMesh: (e) => calls.push('process:' + e.type),
  };
  return { calls, actions };
}

describe('the mesh entries of the context menu', () => {
  const open = new TriangleMesh();
  open.solid = false;
  it.each([
    ['one solid mesh', () => [newSolidMesh()], ['process_mesh', 'export_menu']],
    ['one mesh that is no solid', () => [open], ['process_mesh']],
    ['two solid meshes', () => [newSolidMesh(), newSolidMesh()], ['export_menu']],
    ['a group', () => [new Group()], []],
    ['nothing', () => [], []],
  ])('%s', (_label, selection, ids) => {
    const { actions } = recording();
    expect(meshMenuEntries(selection() as PlacedElement[], actions).map((e) => e.id)).toEqual(ids);
  });

  it('exports only the solids of the selection, in each of the three formats', () => {
    const { calls, actions } = recording();
    const entries = meshMenuEntries([newSolidMesh(), new Group(), newSolidMesh()], actions);
    const sub = entries.find((e) => e.id === 'export_menu')!.children!;
    expect(sub.map((e) => e.id)).toEqual(['export_stl', 'export_3mf', 'export_gltf']);
    for (const e of sub) e.action!(e.id);
    expect(calls).toEqual(['stl:2', '3mf:2', 'gltf:2']);
  });
});
