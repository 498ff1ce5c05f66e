// Which drawing a shipped texture file gets, read from its name. Texture file
// names are descriptive, in German or English, often with the size of the
// piece of surface they show ("beton-pflastersteine80x80cm.jpg"): the first
// rule whose words occur in the name chooses the generator and its colours,
// and the size in the name sets how much surface one image covers.

import { generatorId } from '../../ui/mesh/procedural';

/** The tree billboards drawn by tree.ts. */
export const TREE_SPECIES = ['oak', 'beech', 'birch', 'fir', 'spruce', 'pine', 'poplar'] as const;
export type TreeSpecies = (typeof TREE_SPECIES)[number];

/** What a texture file is drawn from. */
export type TexturePlan =
  | {
      kind: 'tile';
      /** The rule that chose it. */
      rule: string;
      /** A "gen:" id of the procedural textures. */
      id: string;
      /** Millimetres across and down that one image covers; none for one tile of the generator. */
      size: { width: number; height: number } | null;
    }
  | { kind: 'tree'; rule: 'tree'; species: TreeSpecies; seed: number };

interface Rule {
  name: string;
  /** Matched against the folded name (lower case, umlauts spelt out). */
  words: RegExp;
  /** The generator and its parameters, given the folded name. */
  make: (name: string) => readonly [string, Record<string, string | number>];
}

const has = (name: string, words: RegExp) => words.test(name);

// Word stems, German and English. German joins words into one ("Bahnschwelle",
// "Dachpfanne"), so a stem may stand anywhere in a word; short words that
// occur inside others ("alt" in "asphalt", "see" in "season") must begin one.
const w = (stems: string) => new RegExp('(?:' + stems + ')');
const b = (stems: string) => new RegExp('(?:^|[^a-z])(?:' + stems + ')');

export const TEXTURE_RULES: readonly Rule[] = [
  {
    name: 'concrete paving',
    words: w(
      'betonpflaster|beton-?pflaster|betonplatte|gehwegplatte|verbundstein|paving|precast|fertigteil|waschbeton',
    ),
    make: () => ['surface', { kind: 'precast', colour: 'A8A8A2', wear: 0.2 }],
  },
  {
    name: 'setts',
    words: w('pflaster|kopfstein|setts|cobble'),
    make: () => ['stone', { kind: 'setts', stone: '7A756E' }],
  },
  {
    name: 'roofing felt',
    words: w('dachpappe|teerpappe|bitumen|felt'),
    make: () => ['surface', { kind: 'felt', colour: '3A3A38', wear: 0.3 }],
  },
  {
    // before the roofs: a copper roof is drawn as its copper
    name: 'patina',
    words: w('kupfer|copper|patina|gruenspan|verdigris'),
    make: () => ['patina', { amount: 'medium', metal: 'B87333', verdigris: '63B79E' }],
  },
  {
    name: 'corrugated',
    words: w('wellblech|corrugat|trapezblech|trapez|blechwand|sheet'),
    make: (n) =>
      has(n, w('trapez|box'))
        ? ['corrugated', { profile: 'box', sheet: 'A8ACAB', weathering: 0.3 }]
        : ['corrugated', { profile: 'sine', sheet: '9AA0A0', weathering: 0.5 }],
  },
  {
    name: 'roof',
    words: w('dach|roof|biber|pfanne|pantile|schiefer|slate|schindel|shingle'),
    make: (n) =>
      has(n, w('schiefer|slate|schindel|shingle'))
        ? ['roof', { kind: 'slate', colour: '4A4E52' }]
        : has(n, w('pfanne|pantile'))
          ? [
              'roof',
              {
                kind: 'pantile',
                colour: has(n, w('grau|grey|gray|beton|concrete')) ? '7C7B77' : '984A34',
              },
            ]
          : ['roof', { kind: 'plain', colour: '9C4F3A' }],
  },
  {
    name: 'brick',
    words: w('ziegel|klinker|brick|backstein|mauerziegel'),
    make: (n) => [
      'brick',
      {
        bond: has(n, w('flemish|gotisch'))
          ? 'flemish'
          : has(n, w('kreuz|cross'))
            ? 'cross'
            : 'stretcher',
        age: has(n, b('alt|old')) || has(n, w('verwittert|weathered')) ? 'old' : 'new',
        brick:
          has(n, w('gelb|yellow|sand|light')) || has(n, b('hell'))
            ? 'BCA585'
            : has(n, w('dunkel|dark|blau|blue'))
              ? '4A4C58'
              : '964A37',
        mortar: has(n, w('dunkel|dark|blau|blue')) ? '96948E' : 'C9C5BB',
      },
    ],
  },
  {
    name: 'wood',
    words: w('holz|wood|brett|planke|plank|board|diele|bohle|parkett|schwelle|sleeper|timber'),
    make: (n) => [
      'wood',
      has(n, w('schwelle|sleeper|teer|creosot|dunkel|dark'))
        ? { wood: '3E2C22', board: 250, grain: 0.7, knots: 0.3 }
        : has(n, w('weiss|white|gestrichen|painted'))
          ? { wood: 'D8D4CB', board: 150, grain: 0.15, knots: 0.1 }
          : has(n, b('alt|old')) || has(n, w('grau|grey|gray|verwittert|weathered'))
            ? { wood: '9A958C', board: 150, grain: 1, knots: 0.4 }
            : has(n, w('eiche|oak'))
              ? { wood: '996633', board: 150, grain: 1, knots: 0.3 }
              : { wood: 'B39966', board: 150, grain: 0.85, knots: 0.55 },
    ],
  },
  {
    name: 'rust',
    words: b('rost|rust'),
    make: (n) => [
      'rust',
      {
        amount: has(n, w('stark|heavy|viel')) ? 'heavy' : 'medium',
        metal: '6E6A63',
        rust: '9A5A32',
      },
    ],
  },
  {
    name: 'gravel',
    words: w('kies|schotter|gravel|ballast|splitt|pebble|geroell'),
    make: (n) => [
      'stone',
      { kind: 'granite', stone: has(n, w('hell|light|kalk|lime')) ? 'A79880' : '8A8378' },
    ],
  },
  {
    name: 'sandstone',
    words: w('sandstein|sandstone'),
    make: () => ['stone', { kind: 'sandstone', stone: 'C2A878' }],
  },
  {
    name: 'marble',
    words: w('marmor|marble'),
    make: () => ['stone', { kind: 'marble', stone: 'D8D4CC' }],
  },
  {
    name: 'rock',
    words: w('fels|rock|granit|cliff|klippe'),
    make: () => ['stone', { kind: 'granite', stone: '6E6E6B' }],
  },
  {
    name: 'stone wall',
    words: /mauer|stein|stone|quader|ashlar|(?:^|[^a-z])wall/,
    make: (n) => [
      'stone',
      {
        kind: 'ashlar',
        stone: has(n, w('gelb|yellow|sand|beige'))
          ? 'C2A878'
          : has(n, w('dunkel|dark|grau|grey|gray'))
            ? '6E6E6B'
            : 'A8A296',
      },
    ],
  },
  {
    name: 'asphalt',
    words: w('asphalt|teer|tarmac|strasse|road|fahrbahn'),
    make: (n) => [
      'surface',
      {
        kind: 'asphalt',
        colour: has(n, b('alt|old|worn|hell|light')) ? '6A6A68' : '3C3C3E',
        wear: has(n, b('alt|old|worn')) ? 0.7 : 0,
      },
    ],
  },
  {
    name: 'concrete',
    words: w('beton|concrete|zement|cement|estrich'),
    make: (n) => [
      'surface',
      {
        kind: 'concrete',
        colour: has(n, b('alt|old|dirty|schmutz')) ? '8C8A83' : '999999',
        wear: has(n, b('alt|old|dirty|schmutz')) ? 0.75 : 0,
      },
    ],
  },
  {
    // after concrete: "Stahlbeton" is concrete
    name: 'metal',
    words: w('eisen|iron|stahl|steel|metall|metal|blech'),
    make: () => ['rust', { amount: 'light', metal: '7C7A72', rust: 'A56A3C' }],
  },
  {
    name: 'grass',
    words: w('gras|rasen|wiese|meadow|lawn|weide|pasture'),
    make: (n) => [
      'surface',
      {
        kind: 'earth',
        colour: has(n, w('trocken|dry|herbst|autumn')) ? '8A8A45' : '4F7A32',
        wear: 0.3,
      },
    ],
  },
  {
    name: 'water',
    words: /wasser|water|lake|fluss|river|meer|teich|pond|(?:^|[^a-z])(?:see|sea)(?![a-z])/,
    make: () => ['surface', { kind: 'sand', colour: '2E5E7E', wear: 0 }],
  },
  {
    name: 'sand',
    words: w('sand|strand|beach|duene|dune'),
    make: () => ['surface', { kind: 'sand', colour: 'C9B58A', wear: 0 }],
  },
  {
    name: 'earth',
    words: w('erde|earth|boden|soil|acker|field|dirt|feldweg|lehm|schlamm'),
    make: () => ['surface', { kind: 'earth', colour: '6B5334', wear: 0.3 }],
  },
];

/** The rule for a name that no rule's words fit: plain grey concrete. */
export const FALLBACK_RULE = 'fallback';

// "baum" ends many compounds: "Laubbaum", "Kiefernbaum"
const TREE_WORDS = /tree|baum/;
const SPECIES_WORDS: Record<TreeSpecies, RegExp> = {
  oak: w('oak|eiche'),
  beech: w('beech|buche'),
  birch: w('birch|birke'),
  fir: /tanne|(?:^|[^a-z])fir(?![a-z])/,
  spruce: w('spruce|fichte'),
  pine: w('pine|kiefer|foehre'),
  poplar: w('poplar|pappel'),
};

/** The name in lower case with its umlauts spelt out and its file extensions dropped. */
export function foldName(name: string): string {
  return name
    .toLowerCase()
    .replace(/ä/g, 'ae')
    .replace(/ö/g, 'oe')
    .replace(/ü/g, 'ue')
    .replace(/ß/g, 'ss')
    .replace(/(\.(png|jpe?g|r16))+$/g, '');
}

const UNIT_MM: Record<string, number> = { mm: 1, cm: 10, m: 1000 };

/**
 * The surface a name says its picture shows, in millimetres: "80x80cm",
 * "2 x 1,5 m", "500mm" (square). None when the name gives no size, or a
 * size of nothing.
 */
export function namedSize(name: string): { width: number; height: number } | null {
  const n = foldName(name);
  const num = '(\\d+(?:[.,]\\d+)?)';
  const pair = new RegExp(`(?<![0-9.,])${num}\\s*[x×]\\s*${num}\\s*(mm|cm|m)(?![a-z])`).exec(n);
  const one = pair ? null : new RegExp(`(?<![0-9.,])${num}\\s*(mm|cm|m)(?![a-z])`).exec(n);
  const read = (t: string) => Number(t.replace(',', '.'));
  let width: number;
  let height: number;
  if (pair) {
    width = read(pair[1]) * UNIT_MM[pair[3]];
    height = read(pair[2]) * UNIT_MM[pair[3]];
  } else if (one) {
    width = height = read(one[1]) * UNIT_MM[one[2]];
  } else return null;
  return width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height)
    ? { width, height }
    : null;
}

/** A seed of the name, so that two files of one rule are two pieces of the material. */
export function nameSeed(name: string): number {
  let h = 2166136261;
  for (let i = 0; i < name.length; i++) h = Math.imul(h ^ name.charCodeAt(i), 16777619);
  return (h >>> 0) % 16777216;
}

/** What the texture file of this name is drawn from. */
export function texturePlan(name: string): TexturePlan {
  const n = foldName(name);
  const seed = nameSeed(name);
  if (TREE_WORDS.test(n)) {
    const species = TREE_SPECIES.find((s) => SPECIES_WORDS[s].test(n)) ?? 'oak';
    return { kind: 'tree', rule: 'tree', species, seed };
  }
  const rule = TEXTURE_RULES.find((r) => r.words.test(n));
  const [generator, params] = rule
    ? rule.make(n)
    : (['surface', { kind: 'concrete', colour: '999999', wear: 0 }] as const);
  return {
    kind: 'tile',
    rule: rule?.name ?? FALLBACK_RULE,
    id: generatorId(generator, [...Object.entries(params), ['seed', seed]]),
    size: namedSize(name),
  };
}
