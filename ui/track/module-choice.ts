// A plain chooser of the active track modules: every module of the library
// with a check box, narrowed by a filter. It answers the new active set, or
// null when cancelled.

import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'quickpick-bar');

export interface ModuleChoiceEntry {
  name: string;
  /** Shown after the name (system, maker). */
  detail: string;
}

/** The entries whose name or detail holds every word of the filter (case-insensitive). */
export function filterModuleEntries(entries: readonly ModuleChoiceEntry[], filter: string): ModuleChoiceEntry[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((e) => {
    const text = (e.name + ' ' + e.detail).toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

export async function chooseModules(entries: readonly ModuleChoiceEntry[], active: ReadonlySet<string>): Promise<Set<string> | null> {
  const chosen = new Set(active);
  const root = document.createElement('div');
  root.className = 'module-choice';
  const filter = document.createElement('input');
  filter.type = 'search';
  filter.placeholder = tr('module-filter', 'Filter');
  filter.style.width = '100%';
  const list = document.createElement('div');
  list.style.cssText = 'max-height:60vh;overflow:auto;min-width:30em';
  const fill = (): void => {
    list.textContent = '';
    for (const e of filterModuleEntries(entries, filter.value)) {
      const row = document.createElement('label');
      row.style.display = 'block';
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = chosen.has(e.name);
      box.dataset.module = e.name;
      box.addEventListener('change', () => {
        if (box.checked) chosen.add(e.name);
        else chosen.delete(e.name);
      });
      row.append(box, ' ' + e.name + (e.detail ? ' — ' + e.detail : ''));
      list.appendChild(row);
    }
  };
  filter.addEventListener('input', fill);
  // Keys typed into the filter stay in the dialog.
  filter.addEventListener('keydown', (e) => e.stopPropagation());
  root.append(filter, list);
  fill();
  const result = await showDialog(tr('module-selection', 'Module selection'), root, ['OK', 'CLOSE']);
  return result === 'OK' ? chosen : null;
}
