// Tools › Track annotations…: the plan's annotation regions with their state; the regions ticked
// are refreshed from the current track layout or selected in the plan, a region's name is edited
// in place, and "Edit region" goes to the region in the plan.

import { buildElement } from '../foundation/dom';
import { fillPlaceholders } from '../foundation/i18n';
import { openDialog } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import {
  regionRows,
  type AnnotationRegionEntry,
  type RefreshCounts,
  type RegionRow,
} from './annotation-refresh-model';
import { helpIcon } from './library-dialogs';

const tr = lazyTranslationFunction('app', 'annotation-refresh-dialog');

/** What the dialog asks of the editor. */
export interface AnnotationRefreshOperations {
  regions(): AnnotationRegionEntry[];
  /** The label of an annotation kind ("Tunnel"). */
  kindLabel(kind: string): string;
  /** Gives every annotation element of the region the name. */
  rename(region: AnnotationRegionEntry, name: string): void;
  /** Selects the elements in the plan. */
  select(elementIds: readonly string[]): void;
  /** Selects the element and starts editing its region. */
  editRegion(elementId: string): void;
  /** Refreshes the regions from the current track layout. */
  refresh(regions: readonly AnnotationRegionEntry[]): RefreshCounts | Promise<RefreshCounts>;
}

function cell(tag: 'td' | 'th', text: string, column: string): HTMLElement {
  const c = buildElement(tag, { 'data-column-id': column });
  c.textContent = text;
  return c;
}

/** Opens the dialog; resolves once it is closed (and a chosen refresh or selection is done). */
export async function openAnnotationRefreshDialog(
  ops: AnnotationRefreshOperations,
  log: Pick<Console, 'error'> = console,
): Promise<void> {
  const rows = regionRows(ops.regions());
  const ticked = new Map<RegionRow, HTMLInputElement>();
  let editing: string | null = null;
  let close: (() => void) | null = null;

  const table = buildElement('table', { class: 'annotation-refresh-table' });
  const head = buildElement('tr');
  head.append(
    cell('th', '', 'check'),
    cell('th', tr('region', 'Region'), 'region'),
    cell('th', tr('name', 'Name'), 'name'),
    cell('th', tr('kind', 'Kind'), 'kind'),
    cell('th', tr('track', 'Track'), 'track'),
    cell('th', tr('mouths', 'Mouths'), 'mouths'),
    cell('th', tr('status', 'Status'), 'status'),
    cell('th', '', 'actions'),
  );
  table.append(head);
  const statusText: Record<string, string> = {
    applied: tr('applied', 'applied'),
    stale: tr('stale', 'stale'),
    inconsistent: tr('inconsistent', 'inconsistent'),
    unresolved: tr('unresolved', 'unresolved'),
    'status-dangling': tr('status-dangling', 'not on a track'),
  };
  for (const row of rows) {
    const tr_ = buildElement('tr', {
      class: 'list-entry',
      'data-id': row.entry.id,
      'data-status': row.entry.status,
    });
    const check = buildElement('input', {
      type: 'checkbox',
      class: 'row-toggle',
    }) as HTMLInputElement;
    check.checked = row.ticked;
    ticked.set(row, check);
    const checkCell = buildElement('td', { 'data-column-id': 'check' });
    checkCell.append(check);
    const nameCell = buildElement('td', { 'data-column-id': 'name' });
    const name = buildElement('input', { type: 'text', class: 'region-name' }) as HTMLInputElement;
    name.value = row.entry.name;
    name.placeholder = '-';
    name.addEventListener('change', () => {
      try {
        ops.rename(row.entry, name.value.trim());
      } catch (e) {
        log.error('Renaming the annotation region failed', e);
      }
    });
    nameCell.append(name);
    const actions = buildElement('td', { 'data-column-id': 'actions' });
    const first = row.entry.markers[0];
    if (first) {
      const edit = buildElement('button', { type: 'button', class: 'edit-region' });
      edit.textContent = tr('edit-region', 'Edit region');
      edit.addEventListener('click', () => {
        editing = first;
        close?.();
      });
      actions.append(edit);
    }
    tr_.append(
      checkCell,
      cell('td', row.number, 'region'),
      nameCell,
      cell('td', tr('kind-' + row.entry.kind, ops.kindLabel(row.entry.kind)), 'kind'),
      cell('td', row.track, 'track'),
      cell('td', row.mouths, 'mouths'),
      cell('td', statusText[row.statusKey] ?? row.statusKey, 'status'),
      actions,
    );
    table.append(tr_);
  }
  const footer = buildElement('div', { class: 'annotation-refresh-hint' });
  footer.textContent =
    rows.length > 0
      ? tr('hint', 'Refresh recomputes the marked regions from the current track layout.')
      : tr('empty', 'This plan has no track annotations yet.');
  const root = buildElement('div', {
    class: 'annotation-refresh scrollable top-content-bottom no-height',
  });
  root.style.maxHeight = '70vh';
  if (rows.length > 0) root.append(table);
  root.append(footer);

  const open = openDialog(tr('title', 'Refresh Track Annotations'), root, ['CLOSE', 'NO', 'OK'], {
    closeText: tr('cancel', 'Cancel'),
    noText: tr('select', 'Select in plan'),
    okText: tr('refresh', 'Refresh'),
    headerIcons: [helpIcon('track-annotations')],
  });
  close = () => open.close('CLOSE');
  const result = await open.result;
  const chosen = rows.filter((r) => ticked.get(r)?.checked).map((r) => r.entry);

  if (editing !== null) {
    ops.editRegion(editing);
    return;
  }
  if (result === 'NO') {
    ops.select(chosen.flatMap((r) => r.markers));
    return;
  }
  if (result !== 'OK' || chosen.length === 0) return;
  const counts = await ops.refresh(chosen);
  showInfoToast(
    fillPlaceholders(tr('refreshed', 'Refreshed {0} region(s).'), [String(counts.applied)]),
  );
  if (counts.inconsistent + counts.unresolved + counts.dangling > 0)
    showErrorToast(
      fillPlaceholders(
        tr(
          'skipped',
          '{0} inconsistent, {1} unresolved, {2} not on a track - those were not applied.',
        ),
        [String(counts.inconsistent), String(counts.unresolved), String(counts.dangling)],
      ),
    );
}
