// The module editor window's left column: the actions on modules, the
// module's metadata with the actions on its library copy, and the list of its
// pieces with the actions on them.

import { buildElement } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { ModuleRecord } from '../modules/module-record';
import type { Rail } from '../track/rail';
import { Button, Checkbox, SaveFileButton } from '../toolkit/buttons';
import { promptForText, showDialog, showWarningMessage } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { ListView } from '../toolkit/lists';
import { uniqueZvlName } from '../storage/user-files';
import { openTrackProfileDialog } from '../track/profile-dialog';
import {
  confirmRemoveModule,
  confirmRevertModule,
  moduleMessages,
  reportStoreOutcome,
  showEarlierVersionsDialog,
} from './library-dialogs';
import { showModuleDiff } from './module-diff';
import { selectOneModule } from './module-selection';
import { setSettingFlag, settingFlag } from './module-settings';
import { kindOptions, materialOptions, statusOptions } from './module-editor-choices';
import { askNewRail, editModuleMetadata } from './module-editor-dialogs';
import {
  visiblePieces,
  type ModuleEditorHost,
  type ModuleEditorState,
} from './module-editor-state';

const tr = new Translator('app', 'module-editor');

/**
 * What the window's parts share: the state being edited, the setting chosen
 * in the properties, and how a part has the others drawn again after it
 * changed what they show.
 */
export interface EditorWindow {
  readonly host: ModuleEditorHost;
  readonly state: ModuleEditorState;
  /** The setting whose exits are edited and whose routes the drawing highlights. */
  chosenSetting: string | null;
  /** Another module was taken, or it changed as a whole: every pane and the drawing show it. */
  drawAll(): void;
  /** The module's pieces changed: the list and the properties show them. */
  drawPieces(): void;
  drawProps(): void;
  /** The drawing shows the piece being edited. */
  loadDrawing(): void;
  /** The drawing highlights the routes of the chosen setting. */
  highlightSetting(): void;
  /** Settles the piece's changes; false keeps the piece being edited. */
  settlePiece(): Promise<boolean>;
  /** Settles the piece, then a dirty module; false keeps the module being edited. */
  settle(): Promise<boolean>;
}

/** A button for an action of the editor; a failing action is logged, not lost in its promise. */
export function actionButton(
  host: ModuleEditorHost,
  key: string,
  text: string,
  action: () => void | Promise<void>,
): Button {
  const b = new Button(text);
  b.onClick(
    () =>
      void Promise.resolve(action()).catch((e: unknown) =>
        (host.log ?? console).error('Module editor failed', e),
      ),
  );
  b.getElement().setAttribute('data-action', key);
  return b;
}

/** A label and its value on one line. */
export function row(label: string, value: string): HTMLElement {
  const r = buildElement('div', { class: 'left-content-right no-height module-editor-row' });
  r.style.cssText = 'gap:8px;align-items:flex-start';
  const l = buildElement('span', { class: 'content' });
  l.style.flex = '0 0 auto';
  l.textContent = label;
  // Long values (a module's remarks) wrap beside their label.
  const v = buildElement('span', { class: 'module-editor-value' });
  v.style.cssText = 'flex:1 1 auto;min-width:0;text-align:right;overflow-wrap:anywhere';
  v.textContent = value;
  r.append(l, v);
  return r;
}

function originNote(state: ModuleEditorState): string {
  const m = state.module;
  if (!m) return '';
  const store = state.host.store;
  const origin = store.records.get(m.name) ? store.originOf(m.name) : null;
  if (origin === 'library') {
    let note = store.overridesShipped(m.name)
      ? tr.translate(
          'note-override',
          'You are editing your own version of this module, which replaces the one that comes with Kolmo.',
        )
      : tr.translate('note-library', 'This module is in your library.');
    if (store.shippedChanged(m.name))
      note +=
        ' ' +
        tr.translate('note-shipped-changed', "Kolmo's version has changed since you took it over.");
    return note;
  }
  if (origin === 'plan')
    return tr.translate(
      'note-plan',
      'This module comes with the open plan and is not in your library; saving it puts it there.',
    );
  if (origin === 'session')
    return tr.translate(
      'note-session',
      'This module was loaded for this session only and is not in your library; saving it puts it there.',
    );
  return '';
}

/** The years a module was produced in, as far as they are known. */
function producedText(md: ModuleRecord['metadata'], na: string): string {
  const from = md.producedFrom ?? '';
  const till = md.producedTill ?? '';
  return from && till
    ? from + ' - ' + till
    : from
      ? fillPlaceholders(tr.translate('produced-since', 'since {0}'), [from])
      : till
        ? fillPlaceholders(tr.translate('produced-until', 'until {0}'), [till])
        : na;
}

/** The module's origin and metadata, with the actions on its library copy and on its metadata. */
export class MetadataPane {
  readonly root = buildElement('div', { class: 'module-editor-metadata' });
  private readonly earlier: Button;
  private readonly revert: Button;
  private readonly remove: Button;
  private readonly metadata: Button;
  private readonly profile: Button;

  constructor(private readonly w: EditorWindow) {
    const host = w.host;
    this.earlier = actionButton(
      host,
      'earlier-versions',
      tr.translate('earlier-versions', 'Earlier versions…'),
      () => this.restoreEarlierVersion(),
    );
    this.revert = actionButton(
      host,
      'use-shipped',
      tr.translate('use-shipped', "Use Kolmo's version…"),
      () => this.useShippedVersion(),
    );
    this.remove = actionButton(
      host,
      'remove-from-library',
      tr.translate('remove-from-library', 'Remove from my library…'),
      () => this.removeFromLibrary(),
    );
    this.metadata = actionButton(
      host,
      'edit-metadata',
      tr.translate('edit-metadata', 'Edit Module Metadata'),
      () => this.editMetadata(),
    );
    this.profile = actionButton(
      host,
      'track-profile',
      tr.translate('track-profile', 'Track Profile'),
      () => this.editTrackProfile(),
    );
  }

  /** The library's copy goes back to a version the user chooses; the editor then edits it. */
  private async restoreEarlierVersion(): Promise<void> {
    const { host, state } = this.w;
    const m = state.module;
    if (!m) return;
    const version = await showEarlierVersionsDialog(
      m.name,
      await host.store.earlierVersions(m.name),
    );
    if (!version) return;
    reportStoreOutcome(
      moduleMessages(),
      await host.store.restoreEarlierVersion(m.name, version),
      m.name,
      host.report,
    );
    await state.edit(m.name);
    this.w.drawAll();
  }

  private async useShippedVersion(): Promise<void> {
    const { host, state } = this.w;
    const m = state.module;
    if (!m || !(await confirmRevertModule(host.store, m.name))) return;
    await state.edit(m.name);
    this.w.drawAll();
  }

  private async removeFromLibrary(): Promise<void> {
    const { host, state } = this.w;
    const m = state.module;
    if (!m || !(await confirmRemoveModule(host.store, m.name))) return;
    // What is left is the editor's copy; saving it puts it back.
    state.dirty = true;
    this.w.drawAll();
  }

  private async editTrackProfile(): Promise<void> {
    const state = this.w.state;
    const m = state.module;
    if (!m) return;
    const edited = await openTrackProfileDialog(m.profile, m.scale, m.gauge, m.bedding).result;
    if (!edited) return;
    m.profile = edited;
    state.dirty = true;
    this.draw();
  }

  /** Edits the module's metadata, offering the manufacturers and systems of every module known. */
  async editMetadata(): Promise<void> {
    const { host, state } = this.w;
    const m = state.module;
    if (!m) return;
    const infos = host.store.allModuleInfos();
    const sorted = (list: (string | null)[]) =>
      [...new Set(list.filter((x): x is string => !!x))].sort((a, b) => a.localeCompare(b));
    if (
      await editModuleMetadata(m, {
        manufacturers: sorted(infos.map((i) => i.manufacturer)),
        systems: sorted(infos.map((i) => i.system)),
      })
    ) {
      state.dirty = true;
      this.draw();
    }
  }

  draw(): void {
    const { host, state } = this.w;
    const meta = this.root;
    meta.replaceChildren();
    const m = state.module;
    if (!m) {
      meta.textContent = tr.translate('no-module', 'No module selected');
      return;
    }
    const note = originNote(state);
    if (note) {
      const n = buildElement('div', { class: 'space-bottom module-editor-note' });
      n.textContent = note;
      meta.appendChild(n);
    }
    if (host.store.records.has(m.name) && host.store.originOf(m.name) === 'library') {
      const actions = buildElement('div', {
        class: 'left-content-right no-height space-bottom module-editor-library',
      });
      actions.style.flexWrap = 'wrap';
      actions.append(
        this.earlier.getElement(),
        (host.store.overridesShipped(m.name) ? this.revert : this.remove).getElement(),
      );
      meta.appendChild(actions);
    }
    const metaButtons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    metaButtons.style.flexWrap = 'wrap';
    metaButtons.append(this.metadata.getElement(), this.profile.getElement());
    meta.appendChild(metaButtons);
    meta.append(...this.rows(m));
  }

  private rows(m: ModuleRecord): HTMLElement[] {
    const na = tr.translate('na', 'N/A');
    const md = m.metadata;
    const optionText = (options: { id: string; text: string }[], id: string) =>
      options.find((o) => o.id === id)?.text ?? id;
    return [
      row(tr.translate('name', 'Name'), m.name),
      row(tr.translate('author', 'Author'), md.author ?? na),
      row(tr.translate('manufacturer', 'Manufacturer'), md.manufacturer ?? na),
      row(tr.translate('manufacturer-url', 'Manufacturer URL'), md.manufacturerUrl ?? na),
      row(tr.translate('produced', 'Produced'), producedText(md, na)),
      row(tr.translate('scale', 'Scale'), md.scale ? '1:' + md.scale : na),
      row(tr.translate('system', 'System'), md.system ?? na),
      row(tr.translate('remarks', 'Remarks'), md.remarks ?? na),
      row(tr.translate('bedding', 'Bedding'), md.bedding === undefined ? na : m.bedding + ' mm'),
      row(tr.translate('gauge', 'Gauge'), md.tracksize === undefined ? na : m.gauge + ' mm'),
      row(
        tr.translate('material', 'Track Material'),
        md.trackMaterial === undefined ? na : optionText(materialOptions(), m.trackMaterial),
      ),
      row(tr.translate('status', 'Catalog Status'), optionText(statusOptions(), m.catalogStatus)),
    ];
  }
}

/** Another module is taken from the module selection, once the current one is settled. */
async function selectModule(w: EditorWindow): Promise<void> {
  const { host, state } = w;
  const name = await selectOneModule(
    host.store,
    { settings: host.settings, saveSettings: host.saveSettings },
    state.module?.name,
  );
  if (!name || !(await w.settle())) return;
  await state.edit(name);
  w.drawAll();
}

/** A new module under a name not yet taken; its metadata is asked for first. */
async function createModule(w: EditorWindow, meta: MetadataPane): Promise<void> {
  const name = await promptForText(
    tr.translate('create-module-prompt', 'Enter module name:'),
    '',
    tr.translate('create-module', 'Create Module'),
  );
  if (!name) return;
  if (!(await w.settle())) return;
  if (!w.state.create(name)) {
    await showWarningMessage(
      fillPlaceholders(
        tr.translate(
          'name-taken',
          'A module named "{0}" already exists. Please choose a different name.',
        ),
        [name],
      ),
    );
    return;
  }
  w.drawAll();
  await meta.editMetadata();
}

/** The module as edited beside its stored version. */
async function diffModule(w: EditorWindow): Promise<void> {
  const { host, state } = w;
  if (!state.module) return;
  await showModuleDiff(
    await state.storedText(),
    state.module.toText(),
    host.settings,
    host.saveSettings,
  );
}

/** The actions on modules: another one taken or a new one made, compared with its stored version, downloaded. */
export function moduleActions(w: EditorWindow, meta: MetadataPane): HTMLElement {
  const { host, state } = w;
  const select = actionButton(
    host,
    'select-module',
    tr.translate('select-module', 'Select Module'),
    () => selectModule(w),
  );
  const create = actionButton(
    host,
    'create-module',
    tr.translate('create-module', 'Create Module'),
    () => createModule(w, meta),
  );
  const diff = actionButton(host, 'diff-module', tr.translate('diff-module', 'Diff Module'), () =>
    diffModule(w),
  );
  const download = new SaveFileButton(
    tr.translate('download-module', 'Download Module'),
    () => uniqueZvlName(state.module?.name ?? 'module', []),
    () => state.module?.toBytes(),
  );
  download.getElement().setAttribute('data-action', 'download-module');
  const buttons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
  buttons.style.flexWrap = 'wrap';
  buttons.append(
    select.getElement(),
    create.getElement(),
    diff.getElement(),
    download.getElement(),
  );
  return buttons;
}

/** The module's pieces, narrowed by kind and catalogue status, with adding, deleting and mirroring a piece. */
export class PieceListPane {
  readonly root = buildElement('div', {
    class: 'content top-content-bottom no-height module-editor-pieces',
  });
  private readonly list = new ListView<Rail>(
    [
      { id: 'id', title: tr.translate('column-id', 'ID') },
      { id: 'kind', title: tr.translate('column-type', 'Rail Type') },
    ],
    (c, r) => (c === 'id' ? r.id : r.kind),
    false,
    (r) => r.id,
  );
  private readonly kindFilter = new SingleSelect([
    { id: 'all', text: tr.translate('kind-all', 'All kinds') },
    ...kindOptions(),
  ]);
  private readonly archive = new Checkbox(
    tr.translate('show-discontinued-elements', 'Show discontinued elements'),
  );

  constructor(private readonly w: EditorWindow) {
    const host = w.host;
    this.list.onSelectionChange((ids) => this.choose(ids[0] ?? null));
    this.kindFilter.ariaLabel = tr.translate('kind-filter', 'Rail type filter');
    this.kindFilter.setValue('all', true);
    this.kindFilter.getElement().setAttribute('data-field', 'kind-filter');
    this.archive.setChecked(settingFlag(host.settings, 'show-discontinued-elements'));
    this.archive.getElement().classList.add('module-editor-archive');
    this.kindFilter.onChange(() => this.draw());
    this.archive.onChange((on) => {
      setSettingFlag(host.settings, 'show-discontinued-elements', on);
      host.saveSettings?.();
      this.draw();
    });
    const filters = buildElement('div', {
      class: 'left-content-right center no-height space-bottom',
    });
    filters.append(this.kindFilter.getElement(), this.archive.getElement());
    const listBox = buildElement('div', { class: 'content' });
    listBox.style.cssText = 'height:16em;flex:0 0 auto';
    listBox.appendChild(this.list.getElement());
    this.root.append(filters, listBox, this.pieceActions());
    this.root.style.flex = '0 0 auto';
  }

  draw(): void {
    const state = this.w.state;
    this.list.setData(
      visiblePieces(
        state.module?.pieces() ?? [],
        this.kindFilter.getValue() ?? 'all',
        this.archive.getValue(),
      ),
    );
    if (state.pieceId) this.list.setSelection([state.pieceId], true);
    this.w.drawProps();
  }

  /** The piece chosen in the list is edited once the current one is settled; kept, the list goes back to it. */
  private choose(id: string | null): void {
    const { state } = this.w;
    if (id === state.pieceId) return;
    void this.w.settlePiece().then((settled) => {
      if (settled) {
        state.selectPiece(id);
        this.w.loadDrawing();
        this.w.drawProps();
      } else if (state.pieceId) this.list.setSelection([state.pieceId], true);
    });
  }

  /** Another piece was made or the current one went: the list and the drawing show where the editor is now. */
  private piecesChanged(): void {
    this.draw();
    this.w.loadDrawing();
  }

  private pieceActions(): HTMLElement {
    const host = this.w.host;
    const addRail = actionButton(host, 'add-rail', tr.translate('add-rail', 'Add New Rail'), () =>
      this.addRail(),
    );
    const deleteRail = actionButton(
      host,
      'delete-rail',
      tr.translate('delete-rail', 'Delete Selected Rail'),
      () => this.deleteRail(),
    );
    const mirrored = actionButton(
      host,
      'mirrored-counterpart',
      tr.translate('mirrored-counterpart', 'Create Mirrored Counterpart…'),
      () => this.addMirroredCounterpart(),
    );
    const buttons = buildElement('div', { class: 'left-content-right no-height space-top' });
    buttons.append(addRail.getElement(), deleteRail.getElement(), mirrored.getElement());
    buttons.style.flexWrap = 'wrap';
    return buttons;
  }

  /** A new piece, of the kind the list is narrowed to unless it shows all. */
  private async addRail(): Promise<void> {
    const state = this.w.state;
    if (!state.module) return;
    const kind = this.kindFilter.getValue();
    const spec = await askNewRail(
      new Set(state.module.pieceMap.keys()),
      kind && kind !== 'all' ? kind : null,
    );
    if (!spec || !(await this.w.settlePiece())) return;
    state.addPiece(spec);
    this.piecesChanged();
  }

  private async deleteRail(): Promise<void> {
    const state = this.w.state;
    if (!state.piece()) return;
    const text = buildElement('div');
    text.textContent =
      tr.translate('delete-text', 'Are you sure you want to delete this element?') +
      ' ' +
      tr.translate(
        'delete-warning',
        'Warning: Some plans may not work if this element is missing.',
      );
    const answer = await showDialog(
      tr.translate('delete-title', 'Delete Element'),
      text,
      ['CLOSE', 'OK'],
      {
        okText: tr.translate('delete', 'Delete'),
        closeText: tr.translate('cancel', 'Cancel'),
      },
    );
    if (answer !== 'OK') return;
    state.deletePiece();
    this.piecesChanged();
  }

  private async addMirroredCounterpart(): Promise<void> {
    const state = this.w.state;
    const m = state.module;
    if (!m || !state.piece() || !(await this.w.settlePiece())) return;
    const id = await promptForText(
      tr.translate('mirrored-id', 'ID of the mirrored element:'),
      '',
      tr.translate('mirrored-title', 'Create Mirrored Counterpart'),
      {
        validator: (text) => text.trim() !== '' && !m.pieceMap.has(text.trim()),
      },
    );
    if (!id || !state.mirroredCounterpart(id)) return;
    this.piecesChanged();
  }
}
