import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeCp1252 } from '../ui/document/cp1252';
import { createDocumentContext, createPlanDocument } from '../ui/app/documents';
import { Element } from '../ui/document/element';
import { libraryElement } from '../ui/document/model';
import { loadZvlFromUrl, PlanDocument, verifyTrackConnections } from '../ui/document/plan-document';
import { Properties, RepObject } from '../ui/document/plan-elements';
import { loadExampleCatalogue, type ExampleEntry } from '../ui/document/plan-files';
import { RefExt, trackHooks } from '../ui/track/placed';
import { connectorsMatch } from '../ui/track/rail';
import { trackSceneContent } from '../ui/track/body';
import { polygonForm } from '../ui/track/polygon-mesh';
import { Polygon } from '../ui/track/segments';
import type { TriMesh } from '../ui/mesh/trimesh';
import { ModuleStore, moduleCollection } from '../ui/modules/module-store';
import { MemoryUserFileStore } from '../ui/storage/user-files';
import { readDescriptions } from './track-library/descriptions';
import { buildLibrary, expandPieces } from './track-library/generate';
import { readZvl, writeZvl } from '../ui/document/zvl';
import { documentAssets, libraryExamples, REPOSITORIES } from './make-document-assets';

interface Log {
  log(m: string): void;
  warn(m: string): void;
  error(m: string): void;
  errors: string[];
}
/** A document log that keeps the errors. */
function quiet(): Log {
  const errors: string[] = [];
  return { log: () => {}, warn: () => {}, error: (m) => errors.push(m), errors };
}

const assets = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'assets');
const read = (name: string): Uint8Array => new Uint8Array(readFileSync(path.join(assets, name)));

/** Answers fetches of asset addresses from the files on disk, as the shell serves them. */
async function diskFetch(url: string): Promise<Response> {
  const file = path.join(assets, url);
  if (!existsSync(file)) return new Response(null, { status: 404, statusText: 'Not Found' });
  return new Response(read(url).slice());
}

beforeEach(() => {
  // Types whose classes are not registered yet report each attribute they keep.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('generated document assets', () => {
  it('are on disk as the generator makes them, with no stale example payloads', async () => {
    const files = await documentAssets();
    for (const [name, bytes] of files)
      expect(Buffer.from(read(name)).equals(Buffer.from(bytes)), name).toBe(true);
    const examples = readdirSync(path.join(assets, 'examples')).map((f) => 'examples/' + f);
    expect(examples.filter((f) => !files.has(f))).toEqual([]);
  });
});

describe('object repositories', () => {
  const counts: Record<string, number> = {
    bridges: 4,
    buildings: 14,
    'mainline-signals': 8,
    environment: 11,
    houses: 28,
    stations: 25,
    tables: 8,
    trees: 21,
  };
  const scales = [87, 120, 64, 43.5, 32, 160, 0];

  it('are the eight repositories, in both encodings', () => {
    expect(REPOSITORIES.map(([name]) => name).sort()).toEqual(Object.keys(counts).sort());
    const heads = REPOSITORIES.map(([name]) =>
      new TextDecoder().decode(read('objects/' + name + '.zvl').slice(0, 5)),
    );
    expect(new Set(heads)).toEqual(new Set(['<?xml', '<Obje']));
  });

  it.each(Object.entries(counts))(
    '%s reads in module form with its objects, one part each, and writes back unchanged',
    async (name, count) => {
      const repo = await loadZvlFromUrl('objects/' + name + '.zvl', createDocumentContext(), diskFetch);
      expect(repo.type).toBe('ObjectRepository');
      const objects = repo.getChildren();
      expect(objects.length).toBe(count);
      expect(new Set(objects.map((o) => o.id)).size).toBe(count);
      for (const o of objects) {
        expect(o).toBeInstanceOf(RepObject);
        expect(o.id).not.toBe('');
        expect(scales).toContain(Number(o.getAttribute('scale') ?? 0));
        const parts = o.getChildren();
        expect(parts.length).toBe(1);
        const part = parts[0];
        expect(['TriangleMesh', 'Building', 'Group', 'BillboardTree']).toContain(part.type);
        const inner = part.getChildren().map((c) => c.type);
        if (part.type === 'Group') expect(new Set(inner)).toEqual(new Set(['Polygon']));
        if (part.type === 'Building') {
          expect(inner.filter((t) => t === 'CreatorInfo').length).toBe(1);
          expect(inner.filter((t) => t === 'Tri').length).toBeGreaterThanOrEqual(12);
        }
      }
      // Everything the file says is kept: written back in module form it is the same text.
      const bytes = read('objects/' + name + '.zvl');
      const text =
        bytes[0] === 0x3c && bytes[1] === 0x3f
          ? new TextDecoder().decode(bytes).replace(/^<\?xml[^>]*>\n/, '')
          : decodeCp1252(bytes);
      expect(writeZvl(repo.toNode(true), true)).toBe(text);
    },
  );

  it('a missing repository fails with the address and the status', async () => {
    await expect(loadZvlFromUrl('objects/none.zvl', null, diskFetch)).rejects.toThrow(
      'objects/none.zvl not available: 404 Not Found',
    );
  });
});

describe('example plans', () => {
  const readJson = async (p: string): Promise<unknown> =>
    JSON.parse(new TextDecoder().decode(read(p)));
  // The catalogue as a table for the tests over every example.
  const config = JSON.parse(readFileSync(path.join(assets, 'examples', 'config.json'), 'utf8')) as {
    finalConfig: string;
  };
  const table = Object.entries(
    JSON.parse(readFileSync(path.join(assets, 'examples', config.finalConfig), 'utf8')) as Record<
      string,
      { file: string; version: string; scale: string }
    >,
  );

  async function open(entry: { file: string }, log: Log = quiet()): Promise<PlanDocument> {
    const doc = createPlanDocument(log);
    await doc.load(readZvl(read('examples/' + entry.file))!);
    return doc;
  }

  it('the catalogue names each payload by the hash of its content, with its size, in every category', async () => {
    const entries = await loadExampleCatalogue(readJson);
    expect(entries.length).toBe(81);
    expect([...new Set(entries.map((e) => e.category))].sort()).toEqual([
      '1-track',
      '2-decorated',
      '3-scenic',
      'simple',
      'tutorial',
    ]);
    for (const e of entries) {
      const bytes = read('examples/' + e.file);
      const hash = createHash('sha256').update(bytes).digest('base64url');
      expect([e.hash, e.file, e.size, e.id]).toEqual([
        hash,
        'final_' + hash + '.zvl',
        bytes.length,
        e.category + '/' + e.fileName,
      ]);
    }
  });

  it('every example has its title and description in English and five more languages, and our author', async () => {
    const entries = await loadExampleCatalogue(readJson);
    for (const e of entries) {
      expect(e.title, e.id).not.toBe('');
      expect(e.description ?? '', e.id).not.toBe('');
      expect(e.author, e.id).toBe('Kolmo');
      for (const texts of [e.titles ?? {}, e.descriptions ?? {}]) {
        expect(Object.keys(texts).sort(), e.id).toEqual(['de', 'es', 'fr', 'it', 'zh']);
        for (const t of Object.values(texts)) expect(t.trim(), e.id).not.toBe('');
      }
    }
    // Titles tell the examples apart.
    expect(new Set(entries.map((e) => e.title)).size).toBe(entries.length);
  });

  /** The shipped track library, built from its descriptions and served through the module store. */
  async function libraryStore(): Promise<ModuleStore> {
    const library = buildLibrary(readDescriptions());
    const silent = { log: () => {}, warn: () => {}, error: () => {} };
    const collection = moduleCollection(silent);
    collection.addStore(new MemoryUserFileStore());
    const store = new ModuleStore({
      fetchBytes: async (url) => {
        const b = library.files.get(url.replace(/^modules\//, ''));
        if (!b) throw new Error('missing ' + url);
        return b;
      },
      collection,
      log: silent,
    });
    await store.start();
    for (const d of readDescriptions()) await store.loadModule(d.name);
    return store;
  }

  it('every joined pair of connectors meets in the plan, with the pieces of the shipped library', async () => {
    const store = await libraryStore();
    let joints = 0;
    for (const [id, entry] of table) {
      const doc = createPlanDocument({ modules: store, ...quiet() });
      await doc.load(readZvl(read('examples/' + entry.file))!);
      const pieces = doc.model.elements.filter((e): e is RefExt => e instanceof RefExt);
      expect(pieces.length, id).toBeGreaterThan(0);
      for (const e of pieces) {
        for (const c of e.connectorIds()) expect(e.connectorPose(c), id + ' ' + e.id + ':' + c).not.toBeNull();
        for (const [c, to] of e.connections) {
          const other = doc.model.findElement(to) as RefExt;
          const mine = e.connectorPose(c)!;
          const back = other
            .connectorIds()
            .filter((x) => other.connections.get(x) === e.id)
            .some((x) => connectorsMatch(mine, other.connectorPose(x)!));
          expect(back, id + ': ' + e.id + ':' + c + ' -> ' + to).toBe(true);
          joints++;
        }
      }
    }
    expect(joints).toBeGreaterThan(1000);
  });

  it('the examples of the larger systems are laid of their own system’s articles, and their track closes', async () => {
    const store = await libraryStore();
    const byId = new Map(table);
    const library = libraryExamples();
    expect(library.length).toBeGreaterThanOrEqual(20);
    for (const { id, system, openEnds } of library) {
      const entry = byId.get(id);
      expect(entry, id).toBeDefined();
      const description = readDescriptions().find((d) => d.name === system)!;
      expect(Number(entry!.scale), id).toBe(description.scale);
      const articles = new Set(expandPieces(description).map((p) => p.id));
      const doc = createPlanDocument({ modules: store, ...quiet() });
      await doc.load(readZvl(read('examples/' + entry!.file))!);
      const pieces = doc.model.elements.filter((e): e is RefExt => e instanceof RefExt);
      const ids = new Set(pieces.map((e) => e.id));
      let joints = 0;
      let open = 0;
      for (const e of pieces) {
        expect([e.mod, articles.has(e.refname ?? '')], id + ' ' + e.id + ' ' + e.refname).toEqual([system, true]);
        for (const c of e.connectorIds()) {
          const to = e.connections.get(c);
          if (!to) open++;
          else {
            expect(ids.has(to), id + ' ' + e.id + ':' + c).toBe(true);
            joints++;
          }
        }
      }
      // Each joint is counted from both sides. Joined together, with at least as many
      // joints as pieces, the track holds a closed loop; only the spurs end open.
      expect(joints / 2, id).toBeGreaterThanOrEqual(pieces.length);
      expect(open, id).toBe(openEnds);
      const reached = new Set([pieces[0].id]);
      const queue = [pieces[0]];
      while (queue.length)
        for (const to of queue.pop()!.connections.values())
          if (to && !reached.has(to)) {
            reached.add(to);
            queue.push(doc.model.findElement(to) as RefExt);
          }
      expect(reached.size, id).toBe(pieces.length);
    }
  });

  it('on a baseboard, the track is built in 3D and stands on the board with the areas, inside its outline', async () => {
    const store = await libraryStore();
    /** The lowest and highest z of a mesh's points and whether they all lie in a plan rectangle. */
    const extent = (meshes: (TriMesh | null)[], box: { x0: number; y0: number; x1: number; y1: number }) => {
      let lo = Infinity;
      let hi = -Infinity;
      let inside = true;
      for (const m of meshes)
        for (const v of m?.vertices ?? []) {
          lo = Math.min(lo, v.position.z);
          hi = Math.max(hi, v.position.z);
          const p = v.position;
          inside &&= p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
        }
      return { lo, hi, inside };
    };
    let boards = 0;
    for (const [id, entry] of table) {
      const doc = createPlanDocument({ modules: store, ...quiet() });
      await doc.load(readZvl(read('examples/' + entry.file))!);
      const polygons = doc.model.elements.filter((e): e is Polygon => e instanceof Polygon);
      const board = polygons.find((p) => p.table);
      if (!board) continue;
      boards++;
      const top = board.pose.position.z + board.height;
      const xs = board.points.map((q) => q.x + board.pose.position.x);
      const ys = board.points.map((q) => q.y + board.pose.position.y);
      const outline = { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
      expect(top, id).toBe(0);
      for (const e of doc.model.elements) {
        if (!(e instanceof RefExt)) continue;
        const content = trackSceneContent(e);
        expect(e.isSolid(), id + ' ' + e.id).toBe(true);
        const body = extent(content.meshes, outline);
        // The bedding's foot on the board's top, the rails above it.
        expect(body.lo, id + ' ' + e.id).toBeCloseTo(top, 3);
        expect(body.hi, id + ' ' + e.id).toBeGreaterThan(top + 5);
        expect(body.inside, id + ' ' + e.id).toBe(true);
      }
      for (const p of polygons) {
        if (p === board) continue;
        const area = extent([polygonForm(p).mesh], outline);
        expect(area.lo, id + ' ' + p.id).toBeGreaterThanOrEqual(top);
        expect(area.hi, id + ' ' + p.id).toBeGreaterThan(top + 3);
      }
    }
    expect(boards).toBeGreaterThan(10);
  });

  it.each(table)('%s opens with sound track connections', async (id, entry) => {
    const log = quiet();
    const doc = await open(entry, log);
    expect(doc.model.canUndo()).toBe(false);
    const problems: string[] = [];
    const ok = verifyTrackConnections(doc.model, trackHooks, {
      error: (m) => problems.push('error: ' + m),
      warn: (m) => problems.push('warning: ' + m),
    });
    expect(problems, id).toEqual([]);
    expect(ok).toBe(true);
    expect(log.errors, id).toEqual([]);
    const props = doc.model.elements.find((x) => x instanceof Properties) as Properties;
    expect(props.getFloat('scale', 0)).toBe(Number(entry.scale));
    if (entry.version === '5') {
      // Saved again, the plan is the same text except the fresh id of Layers.
      const text = new TextDecoder().decode(read('examples/' + entry.file));
      const layersId = (t: string) => t.replace(/<Layers id="\d+"/, '<Layers id="?"');
      expect(layersId(writeZvl(doc.toNode(false), false)), id).toBe(layersId(text));
    }
  });

  it('the older example opens through the upgrade path and keeps its string table', async () => {
    const entry = (await loadExampleCatalogue(readJson)).find((e) => e.id === 'simple/small-yard.zvl')!;
    const bytes = read('examples/' + entry.file);
    expect(new TextDecoder().decode(bytes.slice(0, 6))).toBe('<Plan ');
    expect(bytes.includes(0x0a)).toBe(false);
    expect(bytes.includes(0x96)).toBe(true); // the en dash of Windows-1252
    const doc = await open(entry);
    const types = doc.model.elements.map((e) => e.type);
    expect(types).toContain('StringPool');
    expect(types).not.toContain('PlanProperties');
    const props = doc.model.elements.find((x) => x instanceof Properties) as Properties;
    expect(props.getFloat('scale', 0)).toBe(87);
    expect(props.get('author', 's')).toBe('Kolmo');
    const pool = doc.model.elements.find((e) => e.type === 'StringPool')!;
    expect(pool.constructor).toBe(Element);
    expect(writeZvl(doc.toNode(false), false)).toContain('<StringPool count="2">');
    expect(libraryElement(doc.model)).toBeNull();
  });
});
