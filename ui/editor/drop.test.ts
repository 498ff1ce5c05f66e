import { describe, expect, it, vi } from 'vitest';
import { PlacedElement } from '../document/element';
import { planeFromPointNormal } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { EditMode } from './edit-mode';
import { acceptedFiles, dragCounts, externalDragOf, handlePageDrop, placeRigidly, readDroppedFiles, startExternalDrag, uriListFileNames, type PageDrop } from './drop';
import { ovalEditor } from './testing/editor-fixture';

function peg(id: string, at: Vec3, dir = new Vec3(1, 0, 0)): PlacedElement {
  const e = new PlacedElement();
  e.type = 'Peg';
  e.id = id;
  e.pose = new Pose(at, dir, new Vec3(0, 0, 1));
  return e;
}

describe('dropped files', () => {
  it.each<[string[] | undefined, string[]]>([
    [undefined, ['plan.zvl', 'Photo.PNG', 'notes', 'mesh.stl']],
    [['zvl', 'png'], ['plan.zvl', 'Photo.PNG']],
    [['.STL'], ['mesh.stl']],
    [[], ['plan.zvl', 'Photo.PNG', 'notes', 'mesh.stl']],
  ])('accepted by the extensions %j: %j', (extensions, names) => {
    const files = ['plan.zvl', 'Photo.PNG', 'notes', 'mesh.stl'].map((name) => ({ name }));
    expect(acceptedFiles(files, extensions).map((f) => f.name)).toEqual(names);
  });

  it('count as a drop with files, text, HTML or a link', () => {
    expect([['Files'], ['text/plain'], ['text/html'], ['text/uri-list'], ['application/x-moz-node'], [], null].map((t) => dragCounts(t))).toEqual([true, true, true, true, false, false, false]);
  });

  it('are read one by one; one that fails is logged with its name and skipped', async () => {
    const log = vi.fn();
    const read = await readDroppedFiles(
      [
        { name: 'a.zvl', read: async () => new Uint8Array([1]) },
        { name: 'broken.zvl', read: async () => Promise.reject(new Error('gone')) },
        { name: 'b.png', read: async () => new Uint8Array([2]) },
      ],
      log,
    );
    expect(read.map((f) => f.name)).toEqual(['a.zvl', 'b.png']);
    expect(log).toHaveBeenCalledOnce();
    expect(log.mock.calls[0].slice(0, 2)).toEqual(['Error reading dropped file:', 'broken.zvl']);
  });

  it('reach the handler with the files it takes and the text, and not at all when nothing is left', async () => {
    const drops: PageDrop[] = [];
    const handler = { extensions: ['zvl'], drop: (d: PageDrop) => void drops.push(d) };
    const entry = (name: string, fail = false) => ({ file: new File([name], name), readable: { name, read: async () => (fail ? Promise.reject(new Error('no')) : new TextEncoder().encode(name)) } });
    const quiet = () => {};
    expect(await handlePageDrop([entry('plan.zvl'), entry('photo.png')], 'dropped words', handler, quiet)).toBe(true);
    expect(drops[0].files.map((f) => f.name)).toEqual(['plan.zvl']);
    expect(drops[0].rawFiles.map((f) => f.name)).toEqual(['plan.zvl']);
    expect(drops[0].text).toBe('dropped words');
    expect(await handlePageDrop([entry('photo.png')], '', handler, quiet)).toBe(false);
    expect(await handlePageDrop([entry('plan.zvl', true)], '', handler, quiet)).toBe(false);
    expect(drops).toHaveLength(1);
  });

  it('named in a URI list give their names only, decoded, other links and comments left out', () => {
    const list = ['# dragged from the file manager', 'file:///home/ada/Pl%C3%A4ne/Bahnhof%201.zvl', 'https://example.org/plan.zvl', '', 'file:///tmp/a.png\r', 'file:///tmp/'].join('\r\n');
    expect(uriListFileNames(list)).toEqual(['Bahnhof 1.zvl', 'a.png']);
    expect(uriListFileNames('')).toEqual([]);
  });

  it('named but not carried reach the handler by name, without a read of them', async () => {
    const drops: PageDrop[] = [];
    const handler = { drop: (d: PageDrop) => void drops.push(d) };
    const read = vi.fn(async () => new Uint8Array([7]));
    const carried = { file: new File(['x'], 'plan.zvl'), readable: { name: 'plan.zvl', read } };
    expect(await handlePageDrop([carried], '', handler, () => {}, ['plan.zvl', 'settings.json'])).toBe(true);
    expect(await handlePageDrop([], '', handler, () => {}, ['settings.json'])).toBe(true);
    expect(await handlePageDrop([carried], '', handler, () => {}, ['plan.zvl'])).toBe(true);
    expect(drops.map((d) => [d.files.map((f) => f.name), d.named ?? []])).toEqual([
      [['plan.zvl'], ['settings.json']],
      [[], ['settings.json']],
      [['plan.zvl'], []],
    ]);
    expect(read).toHaveBeenCalledTimes(2);
  });
});

describe('external drags into the plan', () => {
  it('places the elements rigidly: the reference point on the plane point, the first direction in the plane', () => {
    const a = peg('1', new Vec3(10, 0, 5));
    const b = peg('2', new Vec3(10, 20, 5));
    // a wall: the first direction (+X) lies across it, so its up gives the direction in the plane
    placeRigidly([a, b], new Vec3(10, 0, 5), new Vec3(0, 50, 50), planeFromPointNormal(new Vec3(0, 0, 0), new Vec3(1, 0, 0)), 3);
    const near = (v: Vec3, x: number, y: number, z: number) => [v.x, v.y, v.z].forEach((c, i) => expect(c).toBeCloseTo([x, y, z][i], 9));
    near(a.pose.position, 3, 50, 50);
    near(a.pose.dir, 0, 0, 1);
    near(a.pose.up, 1, 0, 0);
    expect(b.pose.position.sub(a.pose.position).length()).toBeCloseTo(20, 9);
    expect(b.pose.position.x).toBeCloseTo(3, 9);
  });

  it('becomes a drag of new elements on the first move over the plan, and inserts nothing when released before', () => {
    const f = ovalEditor({ settingOverrides: { snapDistance: 1, snapGrid: false } });
    const before = f.model.elements.length;
    const a = f.pieces[0].clone();
    expect(startExternalDrag(f.editor, [a], null)).toBe(true);
    externalDragOf(f.editor).abort();
    f.script.move({ x: 800, y: 600 });
    expect([f.editor.state, f.model.elements.length]).toEqual(['navigation', before]);

    startExternalDrag(f.editor, [f.pieces[0].clone()], null, null, new Vec3(0, 0, 0));
    f.script.move({ x: 800, y: 600 });
    expect(f.editor.state).toBe('dragging_elements');
    f.script.move({ x: 810, y: 620 });
    f.script.up({ x: 810, y: 620 });
    expect(f.model.elements.length).toBe(before + 1);
    const added = f.model.elements.at(-1) as PlacedElement;
    expect(added.pose.position.x).toBeCloseTo(810, 6);
    expect(added.pose.position.y).toBeCloseTo(620, 6);
    expect(externalDragOf(f.editor).isPending).toBe(false);
  });

  it('starts the mode it carries instead of dropping', () => {
    const f = ovalEditor();
    const mode = new EditMode();
    mode.modeId = 'probe';
    startExternalDrag(f.editor, [], null, mode);
    f.script.move({ x: 800, y: 600 });
    expect(f.editor.mode).toBe(mode);
    expect(f.editor.state).toBe('navigation');
  });
});
