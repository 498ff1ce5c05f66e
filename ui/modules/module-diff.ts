// Comparing two versions of a module: a line diff of their texts with
// character runs inside changed lines, and a structural diff of their element
// trees in which each new element is matched to the most similar old one.
// No DOM here; the diff dialog draws what these answer.

import { parseZvl, zvlAttribute, zvlAttributeNames, type ZvlNode } from '../document/zvl';

// -------------------------------------------------------------------------- lines

/** A piece of a changed line: changed characters are marked. */
export interface CharRun {
  text: string;
  changed: boolean;
}

export type LineDiffKind = 'equal' | 'delete' | 'insert' | 'collapsed';

export interface LineDiffEntry {
  kind: LineDiffKind;
  text: string;
  /** For a deleted or inserted line paired with a similar one: its runs (inline diff only). */
  runs?: CharRun[];
  /** For a collapsed run: how many unchanged lines it stands for. */
  count?: number;
}

export interface LineDiffOptions {
  skipUnchanged?: boolean;
  inlineDiff?: boolean;
}

/** Length of the longest common subsequence of two strings. */
function charLcsTable(a: string, b: string): Uint32Array[] {
  const t = Array.from({ length: a.length + 1 }, () => new Uint32Array(b.length + 1));
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--)
      t[i]![j] = a[i] === b[j] ? t[i + 1]![j + 1]! + 1 : Math.max(t[i + 1]![j]!, t[i]![j + 1]!);
  return t;
}

/** Common characters over the longer length; two empty lines are alike. */
export function lineSimilarity(a: string, b: string): number {
  const longer = Math.max(a.length, b.length);
  if (longer === 0) return 1;
  return charLcsTable(a, b)[0]![0]! / longer;
}

function pushRun(runs: CharRun[], ch: string, changed: boolean): void {
  const last = runs[runs.length - 1];
  if (last && last.changed === changed) last.text += ch;
  else runs.push({ text: ch, changed });
}

/** The runs of both lines: characters outside their common subsequence are changed. */
export function charRuns(a: string, b: string): { old: CharRun[]; new: CharRun[] } {
  const t = charLcsTable(a, b);
  const old: CharRun[] = [];
  const neu: CharRun[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      pushRun(old, a[i]!, false);
      pushRun(neu, b[j]!, false);
      i++;
      j++;
    } else if (j >= b.length || (i < a.length && t[i + 1]![j]! >= t[i]![j + 1]!))
      pushRun(old, a[i++]!, true);
    else pushRun(neu, b[j++]!, true);
  }
  return { old, new: neu };
}

const COLLAPSE_ABOVE = 3;

/**
 * The line diff of two texts. Lines are compared trimmed; the table of the
 * longest common subsequence of lines drives the walk; a pair of differing
 * lines at least half alike is shown as a deleted and an inserted line,
 * otherwise a deletion goes first where the table allows it.
 */
export function lineDiff(
  oldText: string,
  newText: string,
  options: LineDiffOptions = {},
): LineDiffEntry[] {
  // An empty text has no lines (a module never stored compares as all new).
  const lines = (text: string): string[] =>
    text === '' ? [] : text.split(/\r?\n/).map((l) => l.trim());
  const a = lines(oldText);
  const b = lines(newText);
  if (a.length > 0 && a[a.length - 1] === '' && b.length > 0 && b[b.length - 1] === '') {
    a.pop();
    b.pop();
  }
  const n = a.length;
  const m = b.length;
  const t = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      t[i]![j] = a[i] === b[j] ? t[i + 1]![j + 1]! + 1 : Math.max(t[i + 1]![j]!, t[i]![j + 1]!);
  const out: LineDiffEntry[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      out.push({ kind: 'equal', text: a[i]! });
      i++;
      j++;
      continue;
    }
    // A pair that loses no common line and is at least half alike is one changed line.
    if (i < n && j < m && t[i + 1]![j + 1] === t[i]![j] && lineSimilarity(a[i]!, b[j]!) >= 0.5) {
      const del: LineDiffEntry = { kind: 'delete', text: a[i]! };
      const ins: LineDiffEntry = { kind: 'insert', text: b[j]! };
      if (options.inlineDiff) {
        const runs = charRuns(a[i]!, b[j]!);
        del.runs = runs.old;
        ins.runs = runs.new;
      }
      out.push(del, ins);
      i++;
      j++;
      continue;
    }
    if (j >= m || (i < n && t[i + 1]![j]! >= t[i]![j + 1]!))
      out.push({ kind: 'delete', text: a[i++]! });
    else out.push({ kind: 'insert', text: b[j++]! });
  }
  return options.skipUnchanged ? collapseUnchanged(out) : out;
}

/** Runs of more than three unchanged lines become one collapsed entry. */
function collapseUnchanged(entries: LineDiffEntry[]): LineDiffEntry[] {
  const out: LineDiffEntry[] = [];
  let k = 0;
  while (k < entries.length) {
    if (entries[k]!.kind !== 'equal') {
      out.push(entries[k++]!);
      continue;
    }
    let end = k;
    while (end < entries.length && entries[end]!.kind === 'equal') end++;
    const run = end - k;
    if (run > COLLAPSE_ABOVE) out.push({ kind: 'collapsed', text: '', count: run });
    else out.push(...entries.slice(k, end));
    k = end;
  }
  return out;
}

/** The diff as plain lines: prefixes "+ ", "- " and two blanks when asked; collapsed runs with the given text. */
export function diffLinesText(
  entries: readonly LineDiffEntry[],
  showPrefixes: boolean,
  collapsedText: (count: number) => string = (c) => '<<< ' + c + ' unchanged lines >>>',
): string[] {
  return entries.map((e) => {
    if (e.kind === 'collapsed') return collapsedText(e.count ?? 0);
    if (!showPrefixes) return e.text;
    return (e.kind === 'insert' ? '+ ' : e.kind === 'delete' ? '- ' : '  ') + e.text;
  });
}

// -------------------------------------------------------------------------- trees

export type AttributeState = 'same' | 'added' | 'removed' | 'changed';

export interface AttributeDiff {
  name: string;
  value: string;
  state: AttributeState;
  /** For a changed attribute: the old value. */
  was?: string;
}

export interface TreeDiffNode {
  tag: string;
  /** "matched": a new element with its old counterpart; "added": new only; "removed": old only. */
  state: 'matched' | 'added' | 'removed';
  /** The old element's tag when it differs. */
  oldTag?: string;
  attributes: AttributeDiff[];
  children: TreeDiffNode[];
}

function numberList(text: string): number[] | null {
  if (!text.includes(',') && !/^\s*-?[\d.]+(e-?\d+)?\s*$/i.test(text)) return null;
  const parts = text.split(',').map((s) => s.trim());
  const values = parts.map(Number);
  return parts.every((p) => p !== '') && values.every((v) => Number.isFinite(v)) ? values : null;
}

function editDistance(a: string, b: string): number {
  let prev = Array.from({ length: b.length + 1 }, (_, k) => k);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++)
      row[j] = Math.min(
        prev[j]! + 1,
        row[j - 1]! + 1,
        prev[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1),
      );
    prev = row;
  }
  return prev[b.length]!;
}

function attributeSimilarity(x: string, y: string): number {
  if (x === y) return 3;
  const nx = numberList(x);
  const ny = numberList(y);
  if (nx && ny) {
    const count = Math.max(nx.length, ny.length);
    let distance = 0;
    for (let k = 0; k < count; k++) {
      const p = nx[k];
      const q = ny[k];
      if (p === undefined || q === undefined) distance += 1;
      else distance += Math.min(1, Math.abs(p - q) / Math.max(1, Math.abs(p), Math.abs(q)));
    }
    return 2 * Math.max(0, 1 - distance / count);
  }
  const longer = Math.max(x.length, y.length);
  return longer === 0 ? 1 : Math.max(0, 1 - editDistance(x, y) / longer);
}

/** How alike two elements are: the tag, the shared attributes and, at half weight, their best matching children. */
export function nodeSimilarity(a: ZvlNode, b: ZvlNode): number {
  let s = a._type === b._type ? 10 : 0;
  for (const name of zvlAttributeNames(a)) {
    const y = zvlAttribute(b, name);
    if (y !== null) s += attributeSimilarity(zvlAttribute(a, name)!, y);
  }
  const bc = b._items ?? [];
  for (const c of a._items ?? []) {
    let best = 0;
    for (const d of bc) best = Math.max(best, nodeSimilarity(c, d));
    s += 0.5 * best;
  }
  return s;
}

function onlySide(node: ZvlNode, state: 'added' | 'removed'): TreeDiffNode {
  return {
    tag: node._type,
    state,
    attributes: zvlAttributeNames(node).map((name) => ({
      name,
      value: zvlAttribute(node, name)!,
      state,
    })),
    children: (node._items ?? []).map((c) => onlySide(c, state)),
  };
}

/** The new tree with the old one matched into it; unmatched old children follow as removed. */
export function treeDiff(oldNode: ZvlNode, newNode: ZvlNode): TreeDiffNode {
  const attributes: AttributeDiff[] = [];
  for (const name of zvlAttributeNames(newNode)) {
    const value = zvlAttribute(newNode, name)!;
    const was = zvlAttribute(oldNode, name);
    if (was === null) attributes.push({ name, value, state: 'added' });
    else if (was === value) attributes.push({ name, value, state: 'same' });
    else attributes.push({ name, value, state: 'changed', was });
  }
  for (const name of zvlAttributeNames(oldNode))
    if (zvlAttribute(newNode, name) === null)
      attributes.push({ name, value: zvlAttribute(oldNode, name)!, state: 'removed' });
  const oldChildren = oldNode._items ?? [];
  const used = new Set<number>();
  const children: TreeDiffNode[] = [];
  for (const c of newNode._items ?? []) {
    let best = -1;
    let bestScore = 0;
    oldChildren.forEach((o, k) => {
      if (used.has(k)) return;
      const score = nodeSimilarity(c, o);
      if (score > bestScore) {
        bestScore = score;
        best = k;
      }
    });
    if (best < 0) children.push(onlySide(c, 'added'));
    else {
      used.add(best);
      children.push(treeDiff(oldChildren[best]!, c));
    }
  }
  oldChildren.forEach((o, k) => {
    if (!used.has(k)) children.push(onlySide(o, 'removed'));
  });
  const node: TreeDiffNode = { tag: newNode._type, state: 'matched', attributes, children };
  if (oldNode._type !== newNode._type) node.oldTag = oldNode._type;
  return node;
}

export type ParsedTexts = { ok: true; old: ZvlNode; new: ZvlNode } | { ok: false; error: string };

/** Both texts read as element trees (an empty old text as nothing stored), or the first error. */
export function parseBoth(oldText: string, newText: string): ParsedTexts {
  try {
    const n = parseZvl(newText);
    // Nothing stored yet: the new tree against an empty element of its tag, so all of it shows as added.
    const o = oldText.trim() === '' && n ? { _type: n._type } : parseZvl(oldText);
    if (!o || !n) return { ok: false, error: 'no element' };
    return { ok: true, old: o, new: n };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
