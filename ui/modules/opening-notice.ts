// What an opened plan could not take, told to the user once: pieces that
// resolve to no catalogue piece (an article their module does not have, or a
// module that is not installed) and values of the file that could not be read
// and were replaced. Unresolved pieces stay in the plan and are written back
// as they were read; a replaced value is written as what replaced it, which is
// why the notice names both.

import type { Element } from '../document/element';
import type { ReplacedValue } from '../document/plan-document';
import { fillPlaceholders, makeTranslator } from '../foundation/i18n';
import { normalisePieceName, type TrackModuleStore } from '../track/module-store';
import { RefExt } from '../track/placed';

/** The pieces of a plan that resolve to no catalogue piece, by reason. */
export interface UnresolvedPieces {
  count: number;
  /** Module name -> article (piece id) -> number of pieces: the module is there, the article is not. */
  unknownArticles: Map<string, Map<string, number>>;
  /** Module name -> number of pieces: the module (its track system) is not installed or could not be read. */
  notInstalled: Map<string, number>;
}

/**
 * The pieces among the elements (at any depth) that resolve to nothing, once their modules
 * have loaded or failed. A piece that carries its own shape counts as resolved.
 */
export function unresolvedPieces(elements: readonly Element[], store: TrackModuleStore | null): UnresolvedPieces {
  const out: UnresolvedPieces = { count: 0, unknownArticles: new Map(), notInstalled: new Map() };
  const visit = (list: readonly Element[]): void => {
    for (const e of list) {
      if (e instanceof RefExt) {
        if (!e.isResolved()) {
          out.count++;
          // A piece without a module or an article is named by a question mark.
          const mod = e.mod || '?';
          const record = e.mod ? store?.trackModule(e.mod) : null;
          if (record?.loaded) {
            let articles = out.unknownArticles.get(mod);
            if (!articles) out.unknownArticles.set(mod, (articles = new Map()));
            // As the catalogue names it (a plan file keeps angle brackets escaped).
            const article = e.refname ? normalisePieceName(e.refname) : '?';
            articles.set(article, (articles.get(article) ?? 0) + 1);
          } else {
            out.notInstalled.set(mod, (out.notInstalled.get(mod) ?? 0) + 1);
          }
        }
      }
      if (e.children) visit(e.children);
    }
  };
  visit(elements);
  return out;
}

/** What the file held that could not be read (PlanDocument.lastLoadReplaced). */
export interface ReplacedValues {
  values: readonly ReplacedValue[];
  count: number;
}

const t = makeTranslator('app', 'open-notice');

/** Names shown in one list; the rest are counted. */
const LISTED_NAMES = 8;
/** Replaced values shown one by one; the rest are counted. */
const LISTED_VALUES = 5;

function more(n: number): string {
  return fillPlaceholders(t.translate('more', 'and {n} more'), { n });
}

/** "a (3), b, c" with at most LISTED_NAMES names and the rest counted. */
function countedList(entries: readonly [string, number][]): string {
  const shown = entries.slice(0, LISTED_NAMES).map(([name, n]) => (n > 1 ? name + ' (' + n + ')' : name));
  if (entries.length > LISTED_NAMES) shown.push(more(entries.length - LISTED_NAMES));
  return shown.join(', ');
}

function sum(values: Iterable<number>): number {
  let n = 0;
  for (const v of values) n += v;
  return n;
}

/** The lines of the notice; none when the plan was taken whole. */
export function openingNoticeLines(pieces: UnresolvedPieces, replaced: ReplacedValues): string[] {
  const lines: string[] = [];
  if (pieces.count > 0) {
    lines.push(
      pieces.count === 1
        ? t.translate('unresolved-one', '1 piece could not be drawn. It stays in the plan and is saved as it was read.')
        : fillPlaceholders(
            t.translate('unresolved-many', '{n} pieces could not be drawn. They stay in the plan and are saved as they were read.'),
            { n: pieces.count },
          ),
    );
    if (pieces.unknownArticles.size > 0) {
      const perModule: string[] = [];
      let n = 0;
      for (const [mod, articles] of pieces.unknownArticles) {
        n += sum(articles.values());
        perModule.push(mod + ': ' + countedList([...articles]));
      }
      lines.push(fillPlaceholders(t.translate('unknown-article', 'Unknown article ({n}): {list}'), { n, list: perModule.join('; ') }));
    }
    if (pieces.notInstalled.size > 0) {
      lines.push(
        fillPlaceholders(t.translate('not-installed', 'Track system not installed ({n}): {list}'), {
          n: sum(pieces.notInstalled.values()),
          list: countedList([...pieces.notInstalled]),
        }),
      );
    }
  }
  if (replaced.count > 0) {
    lines.push(
      replaced.count === 1
        ? t.translate('replaced-one', '1 value could not be read and was replaced; the plan is saved with the replacement:')
        : fillPlaceholders(
            t.translate('replaced-many', '{n} values could not be read and were replaced; the plan is saved with the replacements:'),
            { n: replaced.count },
          ),
    );
    const leftOut = t.translate('left-out', 'nothing (left out)');
    for (const v of replaced.values.slice(0, LISTED_VALUES)) {
      lines.push(
        fillPlaceholders(t.translate('replaced-value', '{element}, {attribute}: "{text}" became {replacement}'), {
          element: v.id ? v.type + ' ' + v.id : v.type,
          attribute: v.attribute,
          text: v.text,
          replacement: v.replacement === null ? leftOut : v.replacement,
        }),
      );
    }
    if (replaced.count > LISTED_VALUES) lines.push(more(replaced.count - LISTED_VALUES));
  }
  return lines;
}

/** The notice of an opened plan: its pieces against the store, and what its file held that could not be read. */
export function openingNotice(
  doc: { model: { elements: readonly Element[] }; lastLoadReplaced?: ReplacedValues },
  store: TrackModuleStore | null,
): string[] {
  return openingNoticeLines(unresolvedPieces(doc.model.elements, store), doc.lastLoadReplaced ?? { values: [], count: 0 });
}
