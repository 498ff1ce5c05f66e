// The module editor's Admin tab (developer mode): every module loaded, one
// list of all their pieces as "module: piece", narrowed by text, kind,
// subtype and the archive toggle; choosing an entry edits that piece.

import { buildElement } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { ModuleStore } from '../modules/module-store';
import { foldText } from '../track/quick-pick';
import type { Rail } from '../track/rail';
import { Checkbox } from '../toolkit/buttons';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import { ListView } from '../toolkit/lists';
import { setSettingFlag, settingFlag, type SettingsLike } from './module-settings';

const tr = new Translator('app', 'module-editor');

export interface AdminEntry {
  module: string;
  piece: Rail;
}

export interface AdminFilter {
  text: string;
  /** A kind, or "all". */
  kind: string;
  /** A switch or special subtype, or "all". */
  subtype: string;
  showDiscontinued: boolean;
}

/** The pieces of the modules that the filter lets through, in module and piece order. */
export function adminEntries(
  modules: readonly { name: string; pieces: readonly Rail[] }[],
  filter: AdminFilter,
): AdminEntry[] {
  const words = foldText(filter.text)
    .split(/\s+/)
    .filter((w) => w.length > 0);
  const out: AdminEntry[] = [];
  for (const m of modules)
    for (const p of m.pieces) {
      if (filter.kind !== 'all' && p.kind !== filter.kind) continue;
      if (filter.subtype !== 'all' && p.subtype() !== filter.subtype) continue;
      if (!filter.showDiscontinued && p.catalogStatus !== 'active') continue;
      if (words.length) {
        const hay = foldText([p.id, m.name, p.remark ?? ''].join(' '));
        if (!words.every((w) => hay.includes(w))) continue;
      }
      out.push({ module: m.name, piece: p });
    }
  return out;
}

/** "{count} of {total} elements", singular for a total of one, "0 elements" when nothing is loaded. */
export function adminCountText(count: number, total: number): string {
  if (total === 0) return tr.translate('admin-none', '0 elements');
  const text =
    total === 1
      ? tr.translate('admin-count-one', '{count} of {total} element')
      : tr.translate('admin-count', '{count} of {total} elements');
  return fillPlaceholders(text, { count, total });
}

export interface AdminTab {
  readonly root: HTMLElement;
  /** Loads every module the first time the tab is shown. */
  open(): Promise<void>;
}

export function adminTab(
  host: {
    store: ModuleStore;
    settings: SettingsLike;
    saveSettings?: () => void;
    log?: Pick<Console, 'error'>;
  },
  choose: (module: string, piece: string) => void | Promise<void>,
  kinds: { id: string; text: string }[],
  subtypes: { id: string; text: string }[],
): AdminTab {
  const root = buildElement('div', { class: 'top-content-bottom module-editor-admin' });
  root.style.cssText = 'gap:6px;min-height:28em';
  const status = buildElement('div', { class: 'module-editor-admin-status' });
  const text = new StringInput();
  text.setPlaceholder(tr.translate('admin-filter', 'Filter'));
  text.getElement().setAttribute('data-field', 'admin-filter');
  const kind = new SingleSelect([
    { id: 'all', text: tr.translate('kind-all', 'All kinds') },
    ...kinds,
  ]);
  kind.ariaLabel = tr.translate('kind-filter', 'Rail type filter');
  kind.setValue('all', true);
  kind.getElement().setAttribute('data-field', 'admin-kind');
  const subtype = new SingleSelect([
    { id: 'all', text: tr.translate('subtype-all', 'All types') },
    ...subtypes,
  ]);
  subtype.ariaLabel = tr.translate('subtype-filter', 'Type filter');
  subtype.setValue('all', true);
  subtype.getElement().setAttribute('data-field', 'admin-subtype');
  const archive = new Checkbox(
    tr.translate('show-discontinued-elements', 'Show discontinued elements'),
  );
  archive.setChecked(settingFlag(host.settings, 'show-discontinued-elements'));
  const count = buildElement('div', { class: 'module-editor-admin-count' });
  const list = new ListView<AdminEntry>(
    [{ id: 'entry', title: tr.translate('admin-entry', 'Element') }],
    (_c, e) => e.module + ': ' + e.piece.id,
    false,
    (e) => e.module + '\u0000' + e.piece.id,
  );
  const listBox = buildElement('div', { class: 'content' });
  listBox.style.height = '24em';
  listBox.appendChild(list.getElement());
  const filters = buildElement('div', { class: 'left-content-right center no-height' });
  filters.style.flexWrap = 'wrap';
  filters.append(text.getElement(), kind.getElement(), subtype.getElement(), archive.getElement());
  root.append(status, filters, count, listBox);

  let modules: { name: string; pieces: Rail[] }[] = [];
  const draw = (): void => {
    const total = modules.reduce((n, m) => n + m.pieces.length, 0);
    const shown = adminEntries(modules, {
      text: text.getValue(),
      kind: kind.getValue() ?? 'all',
      subtype: subtype.getValue() ?? 'all',
      showDiscontinued: archive.getValue(),
    });
    list.setData(shown);
    count.textContent = adminCountText(shown.length, total);
  };
  text.onInput(draw);
  kind.onChange(draw);
  subtype.onChange(draw);
  archive.onChange((on) => {
    setSettingFlag(host.settings, 'show-discontinued-elements', on);
    host.saveSettings?.();
    draw();
  });
  list.onSelectionChange((keys) => {
    const key = keys[0];
    if (!key) return;
    const [m, p] = key.split('\u0000');
    void Promise.resolve(choose(m!, p!)).catch((e: unknown) =>
      (host.log ?? console).error('Module editor failed', e),
    );
  });
  draw();

  let loading: Promise<void> | null = null;
  const load = async (): Promise<void> => {
    const names = host.store.allModuleInfos().map((i) => i.name);
    const results = await Promise.allSettled(names.map((n) => host.store.loadModule(n)));
    // What did load is listed even when another module failed.
    modules = results.flatMap((r) =>
      r.status === 'fulfilled' ? [{ name: r.value.name, pieces: r.value.pieces() }] : [],
    );
    const failed = results.filter((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed.length) {
      (host.log ?? console).error('Error loading modules', ...failed.map((f) => f.reason));
      status.textContent = tr.translate('admin-load-failed', 'Error loading modules');
    } else
      status.textContent = fillPlaceholders(
        tr.translate('admin-loaded', '{count} modules loaded'),
        {
          count: modules.length,
        },
      );
    draw();
  };
  return {
    root,
    open: () => (loading ??= load()),
  };
}
