import { describe, expect, it } from 'vitest';
import { ModuleStore } from '../modules/module-store';
import { MemoryUserFileStore, type UserFileStore } from '../storage/user-files';
import { infoEditable, ModuleEditorState, visiblePieces } from './module-editor';
import { newRailNode, railFromNode } from '../modules/module-editing';
import { newConnector } from '../modules/piece-drawing';
import { createCSeg } from '../track/segments';
import { makeVec3 } from '../geometry/vec3';

const quiet = { log: () => {}, warn: () => {}, error: () => {} };

async function editor(stores: UserFileStore[]) {
  const store = new ModuleStore({
    fetchBytes: () => Promise.reject(new Error('no catalogue')),
    log: quiet,
  });
  await store.start();
  for (const s of stores) store.collection.addStore(s, stores[0] === s);
  const errors: unknown[] = [];
  const told: string[] = [];
  const state = new ModuleEditorState({
    store,
    settings: { options: new Map(), values: new Map() } as never,
    context: null,
    log: { error: (m: unknown) => errors.push(m), warn: () => {} },
    report: (kind, text) => told.push(kind + ': ' + text),
  });
  return { store, errors, told, state };
}

const curve = { id: 'R1', kind: 'curve', radius: 360, angle: 30, length: 0 };

describe('the module editor state', () => {
  it("saves a new module with a drivable curve into the library, which then knows it as the user's own", async () => {
    const device = new MemoryUserFileStore();
    const { store, state, told } = await editor([device]);
    expect(state.create('Mine')).toBe(true);
    state.addPiece(curve);
    expect(state.dirty).toBe(true);
    expect(await state.save()).toBe(true);
    expect(state.dirty).toBe(false);
    expect(told).toEqual(['info: Module "Mine" saved']);
    expect(store.originOf('Mine')).toBe('library');
    expect(store.findPiece('Mine', 'R1')?.settings.has('s0')).toBe(true);
    expect(await device.listFiles('modules')).toEqual(['Mine.zvl']);
    // The editor's copy and the stored one read alike, so the diff starts from the stored text.
    expect(await state.storedText()).toBe(state.module!.toText());
    // A second module of that name is refused before anything is created.
    expect(state.create('Mine')).toBe(false);
  });

  it('keeps the module dirty when no store took it', async () => {
    const failing: UserFileStore = Object.assign(new MemoryUserFileStore(), {
      writeFile: () => Promise.reject(new Error('disk full')),
    });
    const { state, store, told } = await editor([failing]);
    state.create('Mine');
    state.addPiece(curve);
    expect(await state.save()).toBe(false);
    expect(state.dirty).toBe(true);
    expect(told).toEqual([
      'error: Could not store module "Mine": storage error — use Download Module to keep your changes',
    ]);
    expect(store.originOf('Mine')).toBe('official');
  });
});

describe('the piece list of the module editor', () => {
  const module = { gauge: 16.5, bedding: 30, trackMaterial: 'nickel_silver' as const };
  const piece = (id: string, kind: string, status: 'active' | 'discontinued' | 'deprecated') => {
    const r = railFromNode(
      newRailNode({ id, kind, radius: 360, angle: 30, length: 100 }, quiet),
      module,
      null,
    );
    r.catalogStatus = status;
    return r;
  };
  const pieces = [
    piece('G1', 'straight', 'active'),
    piece('R1', 'curve', 'active'),
    piece('R2', 'curve', 'discontinued'),
    piece('G0', 'straight', 'deprecated'),
  ];
  it.each([
    ['all', false, ['G1', 'R1']],
    ['all', true, ['G1', 'R1', 'R2', 'G0']],
    ['curve', false, ['R1']],
    ['curve', true, ['R1', 'R2']],
    ['switch', true, []],
  ])('kind %s, discontinued shown %s', (kind, archive, ids) => {
    expect(visiblePieces(pieces, kind, archive).map((p) => p.id)).toEqual(ids);
  });
});

describe('a mirrored counterpart in the module editor', () => {
  it('is the piece reflected across its X axis under the new id, naming the original, and refuses a taken id', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    const left = state.addPiece(curve);
    const right = state.mirroredCounterpart('R1-right')!;
    expect(state.pieceId).toBe('R1-right');
    expect(right.mirror).toBe('R1');
    const end = (r: typeof left) => r.connectors.get('c1')!.pose.position;
    expect(end(right).x).toBeCloseTo(end(left).x, 9);
    expect(end(right).y).toBeCloseTo(-end(left).y, 9);
    expect(right.pathLength()).toBeCloseTo(left.pathLength(), 9);
    expect([...right.routeElements.values()].map((r) => [r.a, r.b])).toEqual([['c0', 'c1']]);
    state.selectPiece('R1');
    expect(state.mirroredCounterpart('R1-right')).toBeNull();
    expect(state.mirroredCounterpart('  ')).toBeNull();
  });
});

describe('the settings of a piece in the module editor', () => {
  it('adds a setting mapping every connector to itself, refuses a taken name, changes an exit and deletes it', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece(curve);
    state.dirty = false;
    const p = state.piece()!;
    expect(state.addSetting('s0')).toBe(false);
    expect(state.addSetting(' open ')).toBe(true);
    expect([...p.settings.get('open')!.pairs]).toEqual([
      ['c0', 'c0'],
      ['c1', 'c1'],
    ]);
    // The working copy changed; the module only once the piece is stored.
    expect([state.pieceDirty, state.dirty]).toEqual([true, false]);
    state.setExit('open', 'c0', 'c1');
    expect(p.settings.get('open')!.pairs.get('c0')).toBe('c1');
    expect(state.module!.toText()).not.toContain('<Setting name="open">');
    state.storePiece();
    expect(state.dirty).toBe(true);
    expect(state.module!.toText()).toContain('<Setting name="open">');
    state.deleteSetting('open');
    expect([...p.settings.keys()]).toEqual(['s0']);
  });
});

describe('the properties of a piece in the module editor', () => {
  it('keeps transition targets sorted without the own module, and tells a change only when there is one', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece({ ...curve, kind: 'transition', length: 100 });
    const p = state.piece()!;
    state.setTransitionTargets(['Zeta', 'Mine', 'Alpha', 'Zeta']);
    expect(p.transitionTargets).toEqual(['Alpha', 'Zeta']);
    state.selectPiece(p.id);
    state.setMirror(null);
    state.setRemark('');
    expect(state.pieceDirty).toBe(false);
    state.setMirror(state.piece()!.id);
    expect([state.piece()!.mirror, state.pieceDirty]).toEqual([p.id, true]);
    state.setRemark('short one');
    state.storePiece();
    expect(state.module!.toText()).toContain('short one');
  });
});

describe('settling the changes of a piece', () => {
  const straight = { id: 'G1', kind: 'straight', radius: 0, angle: 0, length: 100 };
  /** A module with two pieces, the first being edited with a changed remark. */
  async function changed() {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece(straight);
    state.addPiece(curve);
    state.selectPiece('G1');
    state.dirty = false;
    state.setRemark('longer');
    return state;
  }
  it.each([
    ['Save', 'OK', true, 'longer', true],
    ['Discard', 'NO', true, null, false],
    ['Cancel', 'CLOSE', false, null, false],
  ] as const)(
    '%s: settled %s, the module holds remark %s',
    async (_n, answer, settled, remark, moduleDirty) => {
      const state = await changed();
      const asked: string[] = [];
      const ok = await state.settlePiece(async (id, before, after) => {
        asked.push(id);
        // The question shows the stored piece against the working copy.
        expect(before).not.toContain('longer');
        expect(after).toContain('remark="longer"');
        return answer;
      });
      expect([ok, asked]).toEqual([settled, ['G1']]);
      expect(state.module!.piece('G1')!.remark).toBe(remark);
      expect(state.dirty).toBe(moduleDirty);
      // Cancel keeps the work for more; the others leave nothing unsettled.
      expect(state.pieceDirty).toBe(!settled);
      expect(state.piece()!.remark).toBe(answer === 'NO' ? null : 'longer');
    },
  );

  it('asks nothing when the piece did not change, or was changed back', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece(straight);
    const never = async () => {
      throw new Error('asked');
    };
    expect(await state.settlePiece(never)).toBe(true);
    state.setRemark('x');
    state.setRemark('');
    expect(await state.settlePiece(never)).toBe(true);
    expect(state.pieceDirty).toBe(false);
  });

  it('a changed drawing is made drivable before it is compared and stored', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece(straight);
    // Drawn anew: the straight as a curve of 100 mm radius over 90°, its end connector moved there.
    const c0 = state.piece()!.connectors.get('c0')!.clone();
    const arc = createCSeg(makeVec3(0, 100, 0), 100, -Math.PI / 2, Math.PI / 2);
    const c1 = newConnector('c1', 100, 100, 90);
    state.drawingChanged();
    let shown = '';
    expect(
      await state.settlePiece(
        async (_id, _before, after) => {
          shown = after;
          return 'OK';
        },
        { elements: [c0, arc, c1], kept: [] },
      ),
    ).toBe(true);
    expect(shown).toContain('<CSeg');
    const stored = state.module!.piece('G1')!;
    expect([...stored.routeElements.values()].map((r) => r.a + '>' + r.b)).toEqual(['c0>c1']);
    expect(stored.pathLength()).toBeCloseTo(50 * Math.PI, 9);
    expect(state.dirty).toBe(true);
  });
});

describe('the kind and figures of a piece in the properties panel', () => {
  it('a straight made a switch starts as a left one; figures are trimmed, an empty one cleared', async () => {
    const { state } = await editor([new MemoryUserFileStore()]);
    state.create('Mine');
    state.addPiece({ id: 'G1', kind: 'straight', radius: 0, angle: 0, length: 100 });
    state.setKind('bogus');
    expect(state.pieceDirty).toBe(false);
    state.setKind('switch');
    state.setSubtype('turntable');
    expect([state.piece()!.kind, state.piece()!.subtype()]).toEqual(['switch', 'left']);
    state.setSubtype('three_way');
    state.setInfo('radius', ' 360 ');
    state.setInfo('length', '');
    expect([
      state.piece()!.subtype(),
      state.piece()!.infoRadius,
      state.piece()!.infoLength,
    ]).toEqual(['three_way', '360', null]);
    state.storePiece();
    expect(state.module!.toText()).toContain('kind="switch" subtype="three_way" info0="360"');
  });

  it.each([
    ['straight', [true, false, false]],
    ['curve', [false, true, true]],
    ['crossing', [true, false, true]],
    ['switch', [false, false, false]],
    ['flex', [false, false, false]],
  ])('a %s edits length, radius, angle: %s', (kind, expected) => {
    expect((['length', 'radius', 'angle'] as const).map((w) => infoEditable(kind, w))).toEqual(
      expected,
    );
  });
});
