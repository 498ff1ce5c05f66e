import { spawnSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MATERIAL_LIBRARY } from '../../ui/mesh/material';
import { makePixelBuffer } from '../../ui/mesh/pixel-buffer';
import { decodePng } from '../../ui/mesh/png';
import { parseGeneratedTextureId } from '../../ui/mesh/procedural';
import {
  TEXTURE_READY,
  TextureStore,
  loadTextureCatalogue,
  type TextureCanvas,
  type TextureImage,
  type TexturePlatform,
} from '../../ui/mesh/texture-store';
import { encodeTexturePng, generateTextureFiles, isPngName } from './generate';
import { namedSize, texturePlan } from './mapping';
import { planTextures, shippedPlanTextures, textureFileName } from './names';
import { pictureSize, renderTexture, tileRepeats, TREE_SIZE } from './render';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shippedTex = path.join(root, 'assets/tex');

/** The packed tree's view of a "tex/..." path: the build's output over assets/. */
function packedFile(outdir: string, src: string): string | undefined {
  for (const base of [outdir, path.join(root, 'assets')]) {
    const f = path.join(base, src);
    if (existsSync(f)) return f;
  }
  return undefined;
}

/** A platform that loads images from the packed tree: PNGs through the program's decoder. */
function packedPlatform(outdir: string): TexturePlatform {
  return {
    loadImage(src) {
      const image = { width: 0, height: 0 };
      const loaded = (async () => {
        const file = packedFile(outdir, src);
        if (!file) throw new Error('no file ' + src);
        const bytes = new Uint8Array(readFileSync(file));
        if (bytes[0] === 0xff && bytes[1] === 0xd8) {
          image.width = image.height = 1;
          return;
        }
        const png = decodePng(bytes);
        if (!png) throw new Error('not a picture ' + src);
        image.width = png.width;
        image.height = png.height;
      })();
      return { image: image as unknown as TextureImage, loaded };
    },
    createCanvas: (width, height) =>
      ({ width, height, getContext: () => null }) as unknown as TextureCanvas,
    canvasDataUrl: () => undefined,
    readPixels: (image) => makePixelBuffer(image.width, image.height),
    putPixels: () => {},
    createObjectUrl: () => 'blob:',
    revokeObjectUrl: () => {},
  };
}

describe('the texture files after the build step', () => {
  let outdir: string;
  beforeAll(() => {
    outdir = mkdtempSync(path.join(os.tmpdir(), 'kolmo-textures-test-'));
    const r = spawnSync(process.execPath, [path.join(root, 'tools/textures/build.mjs'), outdir], {
      encoding: 'utf8',
    });
    expect(r.stderr).toBe('');
    expect(r.status).toBe(0);
  });
  afterAll(() => rmSync(outdir, { recursive: true, force: true }));

  it('lets the store load every texture the material library and the shipped plans and objects name', async () => {
    const libraryIds = MATERIAL_LIBRARY.map((e) => e.material.texture).filter(
      (t): t is string => !!t && !parseGeneratedTextureId(t),
    );
    const planIds = shippedPlanTextures([
      path.join(root, 'assets/objects'),
      path.join(root, 'assets/examples'),
    ]);
    // the shipped billboard trees name theirs
    expect(planIds).toContain('tree-oak');
    const ids = [...new Set([...libraryIds, ...planIds])];
    expect(ids.length).toBeGreaterThan(libraryIds.length);

    const catalogue = JSON.parse(readFileSync(path.join(outdir, 'tex/catalogue.json'), 'utf8'));
    const store = new TextureStore(packedPlatform(outdir), (_id, done) => done(undefined));
    await loadTextureCatalogue(store, async () => catalogue);
    await new Promise<void>((resolve) => store.whenTexturesLoaded(ids, resolve));
    const states = ids.map((id) => [id, store.entries.get(id)?.state, store.sourceOf(id)]);
    expect(states).toEqual(ids.map((id) => [id, TEXTURE_READY, 'tex/' + textureFileName(id)]));
    for (const id of ids) expect(catalogue.files).toContain(textureFileName(id));
  });

  it('lists in the catalogue only files that are there, and writes none of the shipped ones again', () => {
    const catalogue = JSON.parse(readFileSync(path.join(outdir, 'tex/catalogue.json'), 'utf8'));
    expect(catalogue.prefix).toBe('tex/');
    for (const f of catalogue.files) expect(packedFile(outdir, 'tex/' + f), f).toBeDefined();
    for (const f of catalogue.files)
      if (existsSync(path.join(shippedTex, f)))
        expect(existsSync(path.join(outdir, 'tex', f)), f).toBe(false);
  });

  it('leaves unchanged files alone when run again', () => {
    const file = path.join(outdir, 'tex/tree-oak');
    const before = statSync(file).mtimeMs;
    writeFileSync(path.join(outdir, 'tex/catalogue.json'), '{}');
    const r = spawnSync(process.execPath, [path.join(root, 'tools/textures/build.mjs'), outdir], {
      encoding: 'utf8',
    });
    expect(r.status).toBe(0);
    expect(statSync(file).mtimeMs).toBe(before);
    // a damaged catalogue is written anew
    expect(
      JSON.parse(readFileSync(path.join(outdir, 'tex/catalogue.json'), 'utf8')).files,
    ).toContain('tree-oak');
  });
});

describe('the names a plan gives its textures', () => {
  it('are read from every place a plan names a texture, less the pictures it carries and the generated ones', () => {
    const plan = `<?xml version="1.0" encoding="UTF-8"?>
<Plan version="5">
	<Tri a="0,0,0" b="1,0,0" c="0,1,0" tex="dach-biber.r16"/>
	<BillboardTree tex="tree-fir" seg="2" r="30" h="210"/>
	<Pole htex="mast.png" stex="" btex="gen:rust"/>
	<Building><CreatorInfo l="80" bf="ziegel-alt.png" bl="ziegel-alt.png" bb="holz.png" br="" rc="6c3020"/></Building>
	<Cube><material color="ff0000" texture="beton-glatt.png"/></Cube>
	<PropTree kind="billboard_tree"><parameters><texture id="texture" value="tree-birch"/></parameters></PropTree>
	<Mesh tex="own-picture"/>
	<Lib><Texture name="own-picture" dataUrl="data:image/png;base64,AA=="/></Lib>
</Plan>`;
    expect(planTextures(new TextEncoder().encode(plan)).sort()).toEqual([
      'beton-glatt.png',
      'dach-biber.r16',
      'holz.png',
      'mast.png',
      'tree-birch',
      'tree-fir',
      'ziegel-alt.png',
    ]);
    expect(textureFileName('dach-biber.r16')).toBe('dach-biber.r16.png');
  });
});

describe('the drawing chosen by a name', () => {
  it.each([
    ['beton-pflastersteine80x80cm.jpg', 'concrete paving', 'surface', { kind: 'precast' }],
    ['Kopfsteinpflaster.r16', 'setts', 'stone', { kind: 'setts' }],
    ['Dachziegel_Biberschwanz.png', 'roof', 'roof', { kind: 'plain' }],
    ['dach-schiefer.png', 'roof', 'roof', { kind: 'slate' }],
    ['Dachpfanne-grau.r16', 'roof', 'roof', { kind: 'pantile', colour: '7C7B77' }],
    ['ziegelmauer-alt-gelb.png', 'brick', 'brick', { age: 'old', brick: 'BCA585' }],
    ['brick-wall-flemish.png', 'brick', 'brick', { bond: 'flemish', age: 'new' }],
    ['Holzbretter_200x100cm.png', 'wood', 'wood', { wood: 'B39966' }],
    ['Bahnschwelle.r16', 'wood', 'wood', { wood: '3E2C22' }],
    ['eiche-parkett.png', 'wood', 'wood', { wood: '996633' }],
    ['Kies_grob.r16', 'gravel', 'stone', { kind: 'granite' }],
    ['Schotter.r16', 'gravel', 'stone', { kind: 'granite' }],
    ['Wiese.r16', 'grass', 'surface', { kind: 'earth', colour: '4F7A32' }],
    ['grass-dry.png', 'grass', 'surface', { colour: '8A8A45' }],
    ['Wasser.r16', 'water', 'surface', { colour: '2E5E7E' }],
    ['Betonwand.r16', 'concrete', 'surface', { kind: 'concrete' }],
    ['Asphalt-alt.png', 'asphalt', 'surface', { kind: 'asphalt', wear: '0.7' }],
    ['Sandstein.r16', 'sandstone', 'stone', { kind: 'sandstone' }],
    ['Bruchsteinmauer.r16', 'stone wall', 'stone', { kind: 'ashlar' }],
    ['Felsen.r16', 'rock', 'stone', { kind: 'granite' }],
    ['Wellblech.r16', 'corrugated', 'corrugated', { profile: 'sine' }],
    ['Trapezblech.png', 'corrugated', 'corrugated', { profile: 'box' }],
    ['Rost.r16', 'rust', 'rust', { amount: 'medium' }],
    ['Kupferdach-Patina.png', 'patina', 'patina', {}],
    ['Wellblechdach.r16', 'corrugated', 'corrugated', {}],
    ['Stahlbeton.png', 'concrete', 'surface', { kind: 'concrete' }],
    ['Stahltraeger.png', 'metal', 'rust', { amount: 'light' }],
    ['Dachpappe.r16', 'roofing felt', 'surface', { kind: 'felt' }],
    ['Acker-Erde.png', 'earth', 'surface', { kind: 'earth', colour: '6B5334' }],
    ['Strand.png', 'sand', 'surface', { kind: 'sand' }],
    ['Bhf0.r16', 'fallback', 'surface', { kind: 'concrete' }],
  ] as const)('%s: %s', (name, rule, generator, params) => {
    const plan = texturePlan(name);
    expect(plan.kind).toBe('tile');
    if (plan.kind !== 'tile') return;
    expect(plan.rule).toBe(rule);
    const spec = parseGeneratedTextureId(plan.id)!;
    expect(spec.name).toBe(generator);
    for (const [k, v] of Object.entries(params)) expect(spec.params.get(k), k).toBe(v);
  });

  it.each([
    ['tree-oak', 'oak'],
    ['tree-poplar', 'poplar'],
    ['Baum_Fichte.r16', 'spruce'],
    ['Laubbaum.png', 'oak'],
    ['Kiefernbaum', 'pine'],
    ['baum-kiefer', 'pine'],
    ['Birken-Baum.r16', 'birch'],
  ] as const)('%s is the tree %s', (name, species) => {
    expect(texturePlan(name)).toMatchObject({ kind: 'tree', species });
  });

  it('reads the surface a name shows', () => {
    const cases: [string, { width: number; height: number } | null][] = [
      ['beton-pflastersteine80x80cm.jpg', { width: 800, height: 800 }],
      ['holz 2 x 1,5 m.png', { width: 2000, height: 1500 }],
      ['platten-500mm.png', { width: 500, height: 500 }],
      ['Dach_120x60cm.r16', { width: 1200, height: 600 }],
      ['tree-oak', null],
      ['Bhf0.r16', null],
      ['kies-0x50cm.png', null],
    ];
    expect(cases.map(([n]) => namedSize(n))).toEqual(cases.map(([, s]) => s));
  });

  it('gives two names of one rule two pieces of the material, and one name always the same', () => {
    expect(texturePlan('ziegel-1.png')).not.toEqual(texturePlan('ziegel-2.png'));
    expect(texturePlan('ziegel-1.png')).toEqual(texturePlan('ziegel-1.png'));
  });
});

describe('the pictures', () => {
  const distinctColours = (samples: Uint8Array, channels: number) => {
    const seen = new Set<number>();
    for (let i = 0; i < samples.length; i += channels)
      seen.add((samples[i] << 16) | (samples[i + 1] << 8) | samples[i + 2]);
    return seen.size;
  };

  it.each([
    ['kopfsteinpflaster-100x100cm.png', 512, 512],
    ['holzbretter-2x1m.png', 512, 256],
    ['ziegel.png', 512, 512],
    ['rasen-10x40m.png', 128, 512],
  ])('%s is a %i x %i picture of many colours that repeats seamlessly', (name, width, height) => {
    const picture = renderTexture(texturePlan(name));
    expect([picture.width, picture.height, picture.channels]).toEqual([width, height, 3]);
    expect(distinctColours(picture.samples, 3)).toBeGreaterThan(50);
    // across the seam the picture changes no more than between neighbouring columns inside it
    const column = (x: number) => {
      let sum = 0;
      for (let y = 0; y < height; y++) sum += picture.samples[(y * width + x) * 3 + 1];
      return sum / height;
    };
    const steps = Array.from({ length: width - 1 }, (_, x) => Math.abs(column(x + 1) - column(x)));
    expect(Math.abs(column(0) - column(width - 1))).toBeLessThanOrEqual(Math.max(...steps) + 1);
  });

  it('shows the tile of the generator as often as the named surface holds it', () => {
    expect(tileRepeats({ width: 800, height: 800 }, { width: 1000, height: 1000 })).toEqual({
      across: 1,
      down: 1,
    });
    expect(tileRepeats({ width: 2000, height: 1000 }, { width: 924, height: 924 })).toEqual({
      across: 2,
      down: 1,
    });
    expect(tileRepeats({ width: 100, height: 5000 }, { width: 400, height: 400 })).toEqual({
      across: 1,
      down: 13,
    });
    expect(pictureSize({ width: 1000, height: 1000 })).toEqual({ width: 512, height: 512 });
    expect(pictureSize({ width: 100, height: 10000 })).toEqual({ width: 32, height: 512 });
  });

  it('draws a tree standing on a transparent ground, and writes it as a PNG the program decodes', () => {
    const picture = renderTexture(texturePlan('tree-birch'));
    const png = decodePng(encodeTexturePng(picture))!;
    expect([png.width, png.height, png.channels]).toEqual([TREE_SIZE.width, TREE_SIZE.height, 4]);
    const alpha = (x: number, y: number) => png.samples[(y * png.width + x) * 4 + 3];
    const w = png.width;
    const h = png.height;
    // sky in the top corners, trunk at the foot, crown above it
    expect([alpha(0, 0), alpha(w - 1, 0), alpha(0, h - 1)]).toEqual([0, 0, 0]);
    expect(alpha(w / 2, h - 2)).toBe(255);
    expect(alpha(w / 2, Math.round(h * 0.35))).toBe(255);
    expect(distinctColours(png.samples as Uint8Array, 4)).toBeGreaterThan(50);
  });
});

describe('the names that cannot be drawn', () => {
  it('stops the build at a JPEG file that is named but not shipped, and draws PNGs only', () => {
    expect(['a.png', 'tree-oak', 'vehicles/boxcar.png', 'x.r16.png'].map(isPngName)).toEqual([
      true,
      true,
      true,
      true,
    ]);
    expect(['a.jpg', 'b.JPEG', 'c.gif'].map(isPngName)).toEqual([false, false, false]);
    const fake = mkdtempSync(path.join(os.tmpdir(), 'kolmo-textures-root-'));
    try {
      mkdirSync(path.join(fake, 'assets/tex'), { recursive: true });
      writeFileSync(
        path.join(fake, 'assets/tex/catalogue.json'),
        JSON.stringify({
          files: ['wiese.png', 'beton-pflastersteine80x80cm.jpg', 'foto-mauer.jpg'],
        }),
      );
      writeFileSync(
        path.join(fake, 'assets/tex/beton-pflastersteine80x80cm.jpg'),
        readFileSync(path.join(shippedTex, 'beton-pflastersteine80x80cm.jpg')),
      );
      expect(() => generateTextureFiles(fake)).toThrow(/not in assets\/tex.*: foto-mauer\.jpg$/);
    } finally {
      rmSync(fake, { recursive: true, force: true });
    }
  });
});
