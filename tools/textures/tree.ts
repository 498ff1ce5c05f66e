// Tree billboards: the picture of one tree of a species, on a transparent
// ground, for the crossed quads of the billboard trees. The tree stands on
// the bottom row and fills the picture's width at its widest; the top row is
// the tree's top.

import { fractalNoise, seededRandom } from '../../ui/mesh/procedural';
import type { TreeSpecies } from './mapping';
import type { TexturePicture } from './picture';

interface Species {
  /** Crown from this height to the top, as shares of the picture's height. */
  crownBottom: number;
  /** Half width of the crown at its widest, as a share of half the picture's width. */
  crownWidth: number;
  /** "round" crowns are ellipses, "cone" crowns stack tiers narrowing upwards. */
  form: 'round' | 'cone' | 'umbrella' | 'column';
  tiers: number;
  /** How ragged the crown's edge is, and how much sky shows through it. */
  ragged: number;
  gaps: number;
  leaf: number;
  trunk: number;
  /** Half width of the trunk at the ground, as a share of half the picture's width. */
  trunkWidth: number;
  /** Dark marks across the bark (the birch's). */
  marks: boolean;
}

const SPECIES: Record<TreeSpecies, Species> = {
  oak: {
    crownBottom: 0.28,
    crownWidth: 1,
    form: 'round',
    tiers: 0,
    ragged: 0.28,
    gaps: 0.12,
    leaf: 0x4e6b2e,
    trunk: 0x5a4632,
    trunkWidth: 0.1,
    marks: false,
  },
  beech: {
    crownBottom: 0.2,
    crownWidth: 0.92,
    form: 'round',
    tiers: 0,
    ragged: 0.2,
    gaps: 0.06,
    leaf: 0x5c7a30,
    trunk: 0x7d776c,
    trunkWidth: 0.08,
    marks: false,
  },
  birch: {
    crownBottom: 0.3,
    crownWidth: 0.72,
    form: 'round',
    tiers: 0,
    ragged: 0.32,
    gaps: 0.22,
    leaf: 0x7a9a3c,
    trunk: 0xd8d4ca,
    trunkWidth: 0.06,
    marks: true,
  },
  fir: {
    crownBottom: 0.08,
    crownWidth: 0.9,
    form: 'cone',
    tiers: 7,
    ragged: 0.14,
    gaps: 0.04,
    leaf: 0x2c4a2a,
    trunk: 0x4a3a2c,
    trunkWidth: 0.06,
    marks: false,
  },
  spruce: {
    crownBottom: 0.05,
    crownWidth: 0.74,
    form: 'cone',
    tiers: 9,
    ragged: 0.18,
    gaps: 0.05,
    leaf: 0x26402c,
    trunk: 0x4a3a2c,
    trunkWidth: 0.06,
    marks: false,
  },
  pine: {
    crownBottom: 0.58,
    crownWidth: 0.88,
    form: 'umbrella',
    tiers: 0,
    ragged: 0.3,
    gaps: 0.12,
    leaf: 0x3f5a2e,
    trunk: 0x8a5a3a,
    trunkWidth: 0.07,
    marks: false,
  },
  poplar: {
    crownBottom: 0.1,
    crownWidth: 0.4,
    form: 'column',
    tiers: 0,
    ragged: 0.22,
    gaps: 0.06,
    leaf: 0x55783a,
    trunk: 0x6a5e50,
    trunkWidth: 0.06,
    marks: false,
  },
};

const rgb = (c: number) => [((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255];
const clamp01 = (v: number) => (v <= 0 ? 0 : v >= 1 ? 1 : v);

/**
 * How far inside the crown a point is: below 1 inside, 1 on the outline.
 * x runs from -1 to 1 across the picture, y from 0 at the ground to 1 at the top.
 */
function crownDistance(s: Species, x: number, y: number): number {
  // a margin round the crown keeps its ragged edge inside the picture
  const bottom = s.crownBottom;
  const h = 0.97 - bottom;
  x /= 0.92;
  const t = (y - bottom) / h;
  if (s.form === 'cone') {
    if (t < 0 || t > 1) return 2;
    // each tier is widest at its foot
    const tier = t * s.tiers;
    const inTier = tier - Math.floor(tier);
    const width = s.crownWidth * (1 - t) * (0.62 + 0.38 * (1 - inTier)) + 0.02;
    return Math.abs(x) / width;
  }
  const centre = s.form === 'umbrella' ? bottom + h * 0.55 : bottom + h / 2;
  const halfHeight = s.form === 'umbrella' ? h * 0.45 : h / 2;
  const dy = (y - centre) / halfHeight;
  // the umbrella's crown is flattened underneath
  const sy = s.form === 'umbrella' && dy < 0 ? dy * 1.6 : dy;
  return Math.hypot(x / s.crownWidth, sy);
}

/** The picture of a tree of the species, width x height pixels, RGBA. */
export function drawTreeBillboard(
  species: TreeSpecies,
  width: number,
  height: number,
  seed: number,
): TexturePicture {
  const s = SPECIES[species];
  const leaf = rgb(s.leaf);
  const bark = rgb(s.trunk);
  const edge = fractalNoise(seededRandom(seed ^ 0x5bd1e995), [250, 90, 35], [0.5, 0.32, 0.18]);
  const clumps = fractalNoise(seededRandom(seed ^ 0x27d4eb2f), [120, 45, 15], [0.45, 0.35, 0.2]);
  const grain = fractalNoise(seededRandom(seed ^ 0x165667b1), [60, 20], [0.6, 0.4]);
  const out = new Uint8Array(width * height * 4);
  // a soft outline about one and a half pixels wide
  const soft = 3 / width;
  const trunkTop =
    s.form === 'umbrella'
      ? s.crownBottom + (0.97 - s.crownBottom) * 0.5
      : s.crownBottom + (0.97 - s.crownBottom) * 0.4;
  for (let py = 0; py < height; py++) {
    const y = 1 - (py + 0.5) / height;
    for (let px = 0; px < width; px++) {
      const x = ((px + 0.5) / width) * 2 - 1;
      // noise over a 1000-unit square, the picture's width across
      const nx = (x + 1) * 500;
      const ny = y * 1000 * (height / width) * 0.5;
      const d = crownDistance(s, x, y) - s.ragged * edge(nx, ny);
      const holes = clumps(nx, ny) < -0.5 + s.gaps * 1.2 && d < 0.85 ? 1 : 0;
      let crown = clamp01((1 - d) / (soft * 2)) * (1 - holes * 0.85);
      const i = (py * width + px) * 4;
      // light from the upper left, darker towards the foot and inside the crown
      const shade = clamp01(
        0.72 + 0.22 * y - 0.18 * x + 0.45 * clumps(nx, ny) - 0.15 * clamp01(1 - d),
      );
      let r = leaf[0] * (0.55 + 0.6 * shade);
      let g = leaf[1] * (0.55 + 0.6 * shade);
      let b = leaf[2] * (0.55 + 0.6 * shade);
      let alpha = crown;
      if (y < trunkTop && crown < 1) {
        const half = s.trunkWidth * (1 - (0.45 * y) / trunkTop);
        const trunk = clamp01((half - Math.abs(x)) / soft);
        if (trunk > 0) {
          const n = grain(nx * 3, ny);
          let f = 0.8 + 0.25 * n - 0.25 * (x / half);
          if (s.marks && grain(nx * 0.3, ny * 4) > 0.35) f *= 0.3;
          const k = trunk * (1 - crown);
          r = r * (1 - k) + bark[0] * f * k;
          g = g * (1 - k) + bark[1] * f * k;
          b = b * (1 - k) + bark[2] * f * k;
          alpha = crown + k;
        }
      }
      crown = alpha;
      out[i] = Math.round(clamp01(r) * 255);
      out[i + 1] = Math.round(clamp01(g) * 255);
      out[i + 2] = Math.round(clamp01(b) * 255);
      out[i + 3] = Math.round(clamp01(crown) * 255);
    }
  }
  return { width, height, channels: 4, samples: out };
}
