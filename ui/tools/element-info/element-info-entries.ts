// "Info…" for one placed piece: a dialog with the piece's and its module's catalogue
// information, a heading and a two-column table per section.

import type { Element } from '../../document/element';
import type { ContextMenuEntry } from '../../document/plan-elements';
import { isOpenableUrl } from '../../storage/platform';
import { showDialog } from '../../toolkit/dialogs';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { elementInfoSections, type InfoModule, type InfoSection } from '../../track/element-info';
import { RefExt } from '../../track/placed';

const trInfo = lazyTranslationFunction('app', 'element-info');

/** The dialog's content: a heading and a two-column table per section; a link opens outside the window. */
export function elementInfoContent(sections: readonly InfoSection[], openUrl: (url: string) => void, doc: Document = document): HTMLElement {
  const root = doc.createElement('div');
  root.className = 'element-info';
  for (const s of sections) {
    const heading = doc.createElement('h3');
    heading.textContent = s.heading;
    const table = doc.createElement('table');
    table.dataset.section = s.key;
    for (const r of s.rows) {
      const tr = table.insertRow();
      tr.dataset.key = r.key;
      const label = doc.createElement('th');
      label.scope = 'row';
      label.textContent = r.label;
      const value = tr.insertCell();
      if (r.link && isOpenableUrl(r.link)) {
        const a = doc.createElement('a');
        a.href = r.link;
        a.textContent = r.value;
        a.rel = 'noopener';
        a.addEventListener('click', (ev) => {
          ev.preventDefault();
          openUrl(r.link!);
        });
        value.appendChild(a);
      } else value.textContent = r.value;
      tr.prepend(label);
    }
    root.append(heading, table);
  }
  return root;
}

export interface ElementInfoHost {
  /** The module's information, or null when the store does not hold it. */
  module(name: string): InfoModule | null;
  openUrl(url: string): void;
}

/** "Info…" for one placed piece whose catalogue piece is resolved. */
export function elementInfoEntries(selection: readonly Element[], host: ElementInfoHost): ContextMenuEntry[] {
  if (selection.length !== 1 || !(selection[0] instanceof RefExt) || !selection[0].piece()) return [];
  const e = selection[0];
  return [
    {
      id: 'element_info',
      title: trInfo('info-context-menu', 'Info…'),
      translationNamespace: 'app',
      translationPrefix: 'element-info',
      translationKey: 'info-context-menu',
      action: () => {
        const sections = elementInfoSections(e, e.mod ? host.module(e.mod) : null);
        if (!sections) return;
        void showDialog(trInfo('title', 'Element info'), elementInfoContent(sections, host.openUrl), ['CLOSE']).catch((err: unknown) => console.error('Element info failed', err));
      },
    },
  ];
}
