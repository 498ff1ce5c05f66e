// The example catalogue and the remembered reconcile decisions for modules
// and vehicles that a plan carries.

export const EXAMPLE_CATEGORIES = ['1-track', '2-decorated', '3-scenic', 'simple', 'tutorial'] as const;
export type ExampleCategory = (typeof EXAMPLE_CATEGORIES)[number];

export interface ExampleEntry {
  id: string;
  file: string;
  hash: string;
  size: number;
  title: string;
  category: ExampleCategory;
  fileName: string;
  author?: string;
  description?: string;
  scale?: string;
  version?: string;
  image?: string;
  titles?: Record<string, string>;
  descriptions?: Record<string, string>;
}

/** The catalogue file named by "examples/config.json" ("moduleConfig" first, then "finalConfig", then "config"). */
export function exampleCatalogueName(config: unknown): string | null {
  if (!config || typeof config !== 'object') return null;
  const c = config as Record<string, unknown>;
  for (const k of ['moduleConfig', 'finalConfig', 'config']) if (typeof c[k] === 'string' && c[k] !== '') return c[k] as string;
  return null;
}

function textMap(v: unknown): Record<string, string> | undefined {
  if (!v || typeof v !== 'object') return undefined;
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v as Record<string, unknown>)) if (typeof x === 'string') out[k] = x;
  return out;
}

/** The entries of a catalogue; entries without the required fields or with an unknown category are left out. */
export function readExampleCatalogue(json: unknown): ExampleEntry[] {
  if (!json || typeof json !== 'object' || Array.isArray(json)) return [];
  const out: ExampleEntry[] = [];
  for (const [id, raw] of Object.entries(json as Record<string, unknown>)) {
    if (!raw || typeof raw !== 'object') continue;
    const r = raw as Record<string, unknown>;
    const str = (k: string) => (typeof r[k] === 'string' ? (r[k] as string) : undefined);
    const file = str('file');
    const hash = str('hash');
    const title = str('title');
    const fileName = str('fileName');
    const category = str('category');
    const size = typeof r.size === 'number' && Number.isFinite(r.size) && r.size >= 0 ? r.size : undefined;
    if (!file || !hash || title === undefined || !fileName || size === undefined) continue;
    if (!(EXAMPLE_CATEGORIES as readonly string[]).includes(category ?? '')) continue;
    const e: ExampleEntry = { id, file, hash, size, title, category: category as ExampleCategory, fileName };
    for (const k of ['author', 'description', 'scale', 'version', 'image'] as const) {
      const v = str(k);
      if (v !== undefined) e[k] = v;
    }
    const titles = textMap(r.titles);
    if (titles) e.titles = titles;
    const descriptions = textMap(r.descriptions);
    if (descriptions) e.descriptions = descriptions;
    out.push(e);
  }
  return out;
}

/** Reads the configuration and then the catalogue it names, both relative to the examples folder. */
export async function loadExampleCatalogue(readJson: (path: string) => Promise<unknown>, folder = 'examples/'): Promise<ExampleEntry[]> {
  const name = exampleCatalogueName(await readJson(folder + 'config.json'));
  if (!name) throw new Error(folder + 'config.json names no catalogue');
  return readExampleCatalogue(await readJson(folder + name));
}

// ---------------------------------------------------------------- reconcile decisions

export type ReconcileKind = 'modules' | 'vehicles';
export type ReconcileChoice = 'keep-both' | 'install-from-plan' | 'use-library' | 'use-plan';
export const RECONCILE_CHOICES: readonly ReconcileChoice[] = ['keep-both', 'install-from-plan', 'use-library', 'use-plan'];
export const RECONCILE_FILE = 'reconcile.json';
export const MAX_DECISIONS_PER_KEY = 10;

interface Decision {
  plan: string;
  library: string;
  choice: ReconcileChoice;
}

/** The user-file collection "decisions" as far as this store needs it. */
export interface DecisionCollection {
  write(name: string, bytes: Uint8Array): Promise<unknown>;
}

export class ReconcileDecisionStore {
  private decisions = new Map<string, Decision[]>();
  constructor(
    readonly collection: DecisionCollection,
    private readonly now: () => number = () => Date.now(),
    private readonly log: (m: string) => void = (m) => console.warn(m),
  ) {}

  decisionFor(kind: ReconcileKind, name: string, planHash: string, libraryHash: string | null): ReconcileChoice | null {
    const lib = libraryHash ?? 'none';
    return this.decisions.get(kind + '/' + name)?.find((d) => d.plan === planHash && d.library === lib)?.choice ?? null;
  }

  rememberDecision(kind: ReconcileKind, name: string, planHash: string, libraryHash: string | null, choice: ReconcileChoice): Promise<unknown> {
    const key = kind + '/' + name;
    const lib = libraryHash ?? 'none';
    const list = (this.decisions.get(key) ?? []).filter((d) => !(d.plan === planHash && d.library === lib));
    list.push({ plan: planHash, library: lib, choice });
    this.decisions.set(key, list.slice(-MAX_DECISIONS_PER_KEY));
    return this.collection.write(RECONCILE_FILE, new TextEncoder().encode(JSON.stringify(this.toJson())));
  }

  toJson(): { savedAt: number; decisions: { kind: ReconcileKind; name: string; plan: string; library: string; choice: ReconcileChoice }[] } {
    const decisions = [];
    for (const [key, list] of this.decisions) {
      const slash = key.indexOf('/');
      const kind = key.slice(0, slash) as ReconcileKind;
      const name = key.slice(slash + 1);
      for (const d of list) decisions.push({ kind, name, plan: d.plan, library: d.library, choice: d.choice });
    }
    return { savedAt: this.now(), decisions };
  }

  /** Takes over a stored file; an unreadable one keeps the current decisions. */
  adopt(bytes: Uint8Array): boolean {
    let json: unknown;
    try {
      json = JSON.parse(new TextDecoder().decode(bytes));
    } catch {
      this.log('Unreadable reconcile decisions');
      return false;
    }
    const list = (json as { decisions?: unknown } | null)?.decisions;
    if (!Array.isArray(list)) {
      this.log('Unreadable reconcile decisions');
      return false;
    }
    this.decisions.clear();
    for (const d of list) {
      if (!d || typeof d !== 'object') continue;
      const r = d as Record<string, unknown>;
      if (!RECONCILE_CHOICES.includes(r.choice as ReconcileChoice)) continue;
      if (typeof r.name !== 'string' || typeof r.plan !== 'string' || typeof r.library !== 'string') continue;
      const key = (r.kind === 'vehicles' ? 'vehicles' : 'modules') + '/' + r.name;
      const l = this.decisions.get(key) ?? [];
      l.push({ plan: r.plan, library: r.library, choice: r.choice as ReconcileChoice });
      this.decisions.set(key, l.slice(-MAX_DECISIONS_PER_KEY));
    }
    return true;
  }
}
