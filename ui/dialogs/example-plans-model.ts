// The example plans that ship with the program as the dialog shows them: the catalogue's entries
// with their texts in the interface language (English where a language has none), grouped by
// category, and the opening of the one chosen. No DOM here.

import { baseName } from '../foundation/file-names';
import { formatByteSize } from '../toolkit/messages';

/** The catalogue as the asset loader reads it. */
export interface ExampleCatalogue {
  list(): string[];
  entry(id: string): Record<string, unknown> | null;
}

export interface ExamplePlan {
  /** The catalogue key: the category folder, "/" and the file name. */
  id: string;
  fileName: string;
  title: string;
  description: string;
  category: string;
  author?: string;
  /** The plan scale's denominator, as the catalogue writes it. */
  scale?: string;
  size?: number;
  /** The preview picture's file in the catalogue's folder. */
  image?: string;
  /** Whether the catalogue gives titles by language. */
  localizedTitles: boolean;
}

export const DEFAULT_EXAMPLE_CATEGORY = 'General';

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const nonEmpty = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v : undefined);

/** The text of a language map for a language ("de-CH" also finds "de"); undefined when it has none. */
function inLanguage(map: unknown, language: string): string | undefined {
  if (!map || typeof map !== 'object' || Array.isArray(map)) return undefined;
  const m = map as Record<string, unknown>;
  const code = language.trim().toLowerCase().replace(/_/g, '-');
  const own = (k: string) => (Object.prototype.hasOwnProperty.call(m, k) ? nonEmpty(m[k]) : undefined);
  return own(code) ?? own(code.split('-')[0]!);
}

/** One catalogue entry as shown in `language`. */
export function examplePlanOf(id: string, raw: Record<string, unknown>, language: string): ExamplePlan {
  const fileName = nonEmpty(raw.fileName) ?? nonEmpty(baseName(id)) ?? 'example.zvl';
  const title = inLanguage(raw.titles, language) ?? nonEmpty(raw.title) ?? fileName.replace(/\.zvl$/i, '');
  const description = inLanguage(raw.descriptions, language) ?? text(raw.description) ?? '';
  const plan: ExamplePlan = {
    id,
    fileName,
    title,
    description,
    category: nonEmpty(raw.category) ?? DEFAULT_EXAMPLE_CATEGORY,
    localizedTitles: !!raw.titles && typeof raw.titles === 'object' && !Array.isArray(raw.titles),
  };
  const author = nonEmpty(raw.author);
  if (author) plan.author = author;
  const scale = typeof raw.scale === 'number' && Number.isFinite(raw.scale) ? String(raw.scale) : nonEmpty(raw.scale);
  if (scale) plan.scale = scale;
  if (typeof raw.size === 'number' && Number.isFinite(raw.size) && raw.size >= 0) plan.size = raw.size;
  const image = nonEmpty(raw.image);
  if (image) plan.image = image;
  return plan;
}

/** Every entry of the catalogue in `language`, sorted by category and then title. */
export function examplePlans(catalogue: ExampleCatalogue, language: string): ExamplePlan[] {
  const out: ExamplePlan[] = [];
  for (const id of catalogue.list()) {
    const raw = catalogue.entry(id);
    if (raw) out.push(examplePlanOf(id, raw, language));
  }
  const collator = new Intl.Collator(language || undefined);
  return out.sort((a, b) => collator.compare(a.category, b.category) || collator.compare(a.title, b.title) || collator.compare(a.id, b.id));
}

/** The entries grouped by category, the groups in the entries' order. */
export function examplesByCategory(plans: readonly ExamplePlan[]): Map<string, ExamplePlan[]> {
  const groups = new Map<string, ExamplePlan[]>();
  for (const p of plans) {
    const g = groups.get(p.category);
    if (g) g.push(p);
    else groups.set(p.category, [p]);
  }
  return groups;
}

/** The category shown first: the remembered one while it still exists, else the first. */
export function initialExampleCategory(categories: readonly string[], remembered: string): string {
  return categories.includes(remembered) ? remembered : (categories[0] ?? '');
}

/** A category's default label: its name with the first letter in upper case. */
export function defaultCategoryLabel(category: string): string {
  return category.charAt(0).toUpperCase() + category.slice(1);
}

/** "1:87 · Kolmo · 2.5 kB": scale, author and size, the parts there are. */
export function exampleInfoLine(plan: ExamplePlan): string {
  const parts: string[] = [];
  if (plan.scale) parts.push('1:' + plan.scale);
  if (plan.author) parts.push(plan.author);
  if (plan.size !== undefined) parts.push(formatByteSize(plan.size));
  return parts.join(' · ');
}

/**
 * The name the opened example carries: its title in the user's language where the catalogue
 * translates titles, else its file name; only the last path part, always with ".zvl".
 */
export function examplePlanName(plan: ExamplePlan): string {
  const name = plan.localizedTitles ? plan.title + '.zvl' : plan.fileName || plan.title + '.zvl';
  const last = baseName(name.replace(/\\/g, '/'));
  return /\.zvl$/i.test(last) ? last : last + '.zvl';
}

/** What opening an example needs. */
export interface ExampleOpener {
  /** The example's plan file. */
  fetch(id: string): Promise<Uint8Array>;
  /** Opens the plan here or in a new window (the load-here action gets the same bytes). */
  open(name: string, bytes: Uint8Array, plan: ExamplePlan): Promise<void>;
  errorToast(text: string): void;
  /** "The example plan could not be loaded." in the user's language. */
  loadFailedText: string;
  log?: Pick<Console, 'error'>;
}

/** Reads the example's file and opens it; answers whether it was handed on to be opened. */
export async function openExamplePlan(plan: ExamplePlan, opener: ExampleOpener): Promise<boolean> {
  let bytes: Uint8Array;
  try {
    bytes = await opener.fetch(plan.id);
  } catch (e) {
    (opener.log ?? console).error('Failed to load example plan', plan.id, e);
    opener.errorToast(opener.loadFailedText);
    return false;
  }
  await opener.open(examplePlanName(plan), bytes, plan);
  return true;
}
