// The module editor window: pick or create a module, see its metadata and
// origin, add and delete pieces, draw a piece and make it drivable, compare
// with the stored version and save the module into the user's library.

import { buildElement } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { Rail } from '../track/rail';
import { Button, Checkbox, SaveFileButton } from '../toolkit/buttons';
import { uniqueZvlName } from '../storage/user-files';
import {
  askSaveDiscard,
  openDialog,
  promptForText,
  showDialog,
  showWarningMessage,
} from '../toolkit/dialogs';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import { ListView } from '../toolkit/lists';
import { showInfoToast } from '../toolkit/toast';
import {
  confirmRemoveModule,
  confirmRevertModule,
  helpIcon,
  moduleMessages,
  reportStoreOutcome,
  showEarlierVersionsDialog,
} from './library-dialogs';
import { lineDiffView, showModuleDiff } from './module-diff';
import { adminTab } from './module-admin';
import { routesOfSetting } from '../modules/piece-drawing';
import { openTrackProfileDialog } from '../track/profile-dialog';
import { wrapElement } from '../toolkit/widget';
import { selectModulesDialog, selectOneModule } from './module-selection';
import { setSettingFlag, settingFlag } from './module-settings';
import {
  kindOptions,
  materialOptions,
  specialTypeOptions,
  statusOptions,
  switchTypeOptions,
} from './module-editor-choices';
import { askNewRail, editModuleMetadata } from './module-editor-dialogs';
import {
  infoEditable,
  ModuleEditorState,
  NoDrawing,
  visiblePieces,
  type InfoField,
  type ModuleEditorHost,
  type PieceQuestion,
} from './module-editor-state';

export { specialTypeOptions, switchTypeOptions } from './module-editor-choices';
export { askNewRail, editModuleMetadata } from './module-editor-dialogs';
export {
  infoEditable,
  ModuleEditorState,
  pieceText,
  visiblePieces,
  type DrawnPiece,
  type InfoField,
  type ModuleEditorHost,
  type PieceDrawingEditor,
  type PieceQuestion,
} from './module-editor-state';

const tr = new Translator('app', 'module-editor');

function row(label: string, value: string): HTMLElement {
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

/** Opens the editor; resolves when it is closed. */
export async function openModuleEditor(host: ModuleEditorHost): Promise<void> {
  const state = new ModuleEditorState(host);
  const drawing = host.drawingEditor?.() ?? new NoDrawing();
  const root = buildElement('div', { class: 'module-editor left-content-right' });
  root.style.cssText = 'min-width:56em;min-height:28em;gap:12px;align-items:flex-start';
  const column = buildElement('div', {
    class: 'top-content-bottom no-height module-editor-module',
  });
  column.style.width = '22em';
  const meta = buildElement('div', { class: 'module-editor-metadata' });
  const pieceBox = buildElement('div', {
    class: 'content top-content-bottom no-height module-editor-pieces',
  });
  const props = buildElement('div', { class: 'module-editor-properties' });
  props.style.width = '20em';

  const list = new ListView<Rail>(
    [
      { id: 'id', title: tr.translate('column-id', 'ID') },
      { id: 'kind', title: tr.translate('column-type', 'Rail Type') },
    ],
    (c, r) => (c === 'id' ? r.id : r.kind),
    false,
    (r) => r.id,
  );
  list.onSelectionChange((ids) => {
    const id = ids[0] ?? null;
    if (id === state.pieceId) return;
    void settlePiece().then((settled) => {
      if (settled) {
        state.selectPiece(id);
        loadDrawing();
        drawProps();
      } else if (state.pieceId) list.setSelection([state.pieceId], true);
    });
  });

  /** The drawing shows the piece being edited, the routes of the chosen setting highlighted. */
  const loadDrawing = (): void => {
    drawing.load(state.working, state.module?.gauge ?? 16.5);
    highlightSetting();
  };
  const highlightSetting = (): void => {
    const p = state.working;
    drawing.highlight(
      p
        ? routesOfSetting(
            p,
            chosenSetting && p.settings.has(chosenSetting)
              ? chosenSetting
              : ([...p.settings.keys()][0] ?? null),
          )
        : new Set(),
    );
  };
  /** Asks about the piece's changes, showing them as a line diff. */
  const askPieceChanges: PieceQuestion = (id, before, after) => {
    const box = buildElement('div', {
      class: 'top-content-bottom no-height module-editor-piece-changes',
    });
    const caption = buildElement('div', { class: 'space-top' });
    caption.textContent = tr.translate('changes', 'Changes:');
    box.append(caption, lineDiffView(before, after, host.settings));
    return askSaveDiscard(id, wrapElement(box));
  };
  const settlePiece = (): Promise<boolean> => state.settlePiece(askPieceChanges, drawing.drawn());
  drawing.onChange = () => state.drawingChanged();
  drawing.onMakeDrivable = () => makeDrivableNow();

  const drawMeta = (): void => {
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
        earlier.getElement(),
        (host.store.overridesShipped(m.name) ? revert : remove).getElement(),
      );
      meta.appendChild(actions);
    }
    const metaButtons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    metaButtons.style.flexWrap = 'wrap';
    metaButtons.append(metadataButton.getElement(), profileButton.getElement());
    meta.appendChild(metaButtons);
    const na = tr.translate('na', 'N/A');
    const md = m.metadata;
    const scale = md.scale ? '1:' + md.scale : na;
    const from = md.producedFrom ?? '';
    const till = md.producedTill ?? '';
    const produced =
      from && till
        ? from + ' - ' + till
        : from
          ? fillPlaceholders(tr.translate('produced-since', 'since {0}'), [from])
          : till
            ? fillPlaceholders(tr.translate('produced-until', 'until {0}'), [till])
            : na;
    const optionText = (options: { id: string; text: string }[], id: string) =>
      options.find((o) => o.id === id)?.text ?? id;
    meta.append(
      row(tr.translate('name', 'Name'), m.name),
      row(tr.translate('author', 'Author'), md.author ?? na),
      row(tr.translate('manufacturer', 'Manufacturer'), md.manufacturer ?? na),
      row(tr.translate('manufacturer-url', 'Manufacturer URL'), md.manufacturerUrl ?? na),
      row(tr.translate('produced', 'Produced'), produced),
      row(tr.translate('scale', 'Scale'), scale),
      row(tr.translate('system', 'System'), md.system ?? na),
      row(tr.translate('remarks', 'Remarks'), md.remarks ?? na),
      row(tr.translate('bedding', 'Bedding'), md.bedding === undefined ? na : m.bedding + ' mm'),
      row(tr.translate('gauge', 'Gauge'), md.tracksize === undefined ? na : m.gauge + ' mm'),
      row(
        tr.translate('material', 'Track Material'),
        md.trackMaterial === undefined ? na : optionText(materialOptions(), m.trackMaterial),
      ),
      row(tr.translate('status', 'Catalog Status'), optionText(statusOptions(), m.catalogStatus)),
    );
  };
  const drawProps = (): void => {
    props.replaceChildren();
    const p = state.piece();
    if (!p) return;
    const routes = [...p.routeElements.values()]
      .map((r) => r.id + ': ' + r.a + ' → ' + r.b)
      .join(', ');
    const routesRow = row(tr.translate('routes', 'Routes'), routes || '-');
    props.append(
      row(tr.translate('id', 'ID'), p.id),
      row(tr.translate('module', 'Module'), state.module?.name ?? ''),
      editable(tr.translate('rail-type', 'Rail Type'), kindChoice(p)),
      ...(p.kind === 'switch' || p.kind === 'special'
        ? [editable(tr.translate('rail-subtype', 'Type'), subtypeChoice(p))]
        : []),
      editable(tr.translate('length', 'Length'), infoInput(p, 'length')),
      editable(tr.translate('radius', 'Radius'), infoInput(p, 'radius')),
      editable(tr.translate('angle', 'Angle'), infoInput(p, 'angle')),
      editable(tr.translate('remark', 'Remark'), remarkInput(p)),
      ...(p.kind === 'transition'
        ? [editable(tr.translate('transition-to', 'Transition to:'), transitionButton(p))]
        : []),
      editable(tr.translate('mirror-image', 'Mirror image:'), mirrorChoice(p)),
      routesRow,
      row(tr.translate('settings', 'Settings'), [...p.settings.keys()].join(', ') || '-'),
    );
    routesRow.classList.add('module-editor-routes');
    props.appendChild(settingsEditor(p));
  };
  const editable = (label: string, widget: HTMLElement): HTMLElement => {
    const r = buildElement('div', {
      class: 'left-content-right center no-height module-editor-row',
    });
    const l = buildElement('span', { class: 'content' });
    l.textContent = label;
    r.append(l, widget);
    return r;
  };
  const kindChoice = (p: Rail): HTMLElement => {
    const choice = new SingleSelect(kindOptions());
    choice.ariaLabel = tr.translate('rail-type', 'Rail Type');
    choice.setValue(p.kind, true);
    choice.onChange((kind) => {
      if (kind) state.setKind(kind);
      drawProps();
    });
    choice.getElement().setAttribute('data-field', 'rail-type');
    return choice.getElement();
  };
  const subtypeChoice = (p: Rail): HTMLElement => {
    const choice = new SingleSelect(
      p.kind === 'switch' ? switchTypeOptions() : specialTypeOptions(),
    );
    choice.ariaLabel = tr.translate('rail-subtype', 'Type');
    choice.setValue(p.subtype(), true);
    choice.onChange((sub) => sub && state.setSubtype(sub));
    choice.getElement().setAttribute('data-field', 'rail-subtype');
    return choice.getElement();
  };
  /** The catalogue's figure texts, editable where the kind has that figure. */
  const infoInput = (p: Rail, which: InfoField): HTMLElement => {
    const input = new StringInput();
    input.setValue(
      (which === 'length' ? p.infoLength : which === 'radius' ? p.infoRadius : p.infoAngle) ?? '',
      true,
    );
    input.setDisabled(!infoEditable(p.kind, which));
    input.onChange((text) => state.setInfo(which, text));
    input.getElement().setAttribute('data-field', 'info-' + which);
    return input.getElement();
  };
  const remarkInput = (p: Rail): HTMLElement => {
    const input = new StringInput();
    input.setValue(p.remark ?? '', true);
    input.onChange((text) => state.setRemark(text));
    input.getElement().setAttribute('data-field', 'remark');
    return input.getElement();
  };
  const transitionButton = (p: Rail): HTMLElement => {
    const b = new Button(
      p.transitionTargets.length ? p.transitionTargets.join(', ') : tr.translate('none', '(none)'),
    );
    b.onClick(
      () =>
        void selectModulesDialog(host.store, p.transitionTargets, 'several', {
          settings: host.settings,
          saveSettings: host.saveSettings,
        }).then((chosen) => {
          if (!chosen) return;
          state.setTransitionTargets(chosen);
          drawProps();
        }),
    );
    b.getElement().setAttribute('data-field', 'transition-to');
    return b.getElement();
  };
  const mirrorChoice = (p: Rail): HTMLElement => {
    const others = (state.module?.pieces() ?? [])
      .map((x) => x.id)
      .filter((id) => id !== p.id)
      .sort((a, b) => a.localeCompare(b));
    const choice = new SingleSelect([
      { id: '', text: tr.translate('mirror-none', '(not declared)') },
      { id: p.id, text: tr.translate('mirror-itself', '(itself, turned)') },
      ...others.map((id) => ({ id, text: id })),
    ]);
    choice.setValue(p.mirror ?? '', true);
    choice.onChange((id) => state.setMirror(id ? id : null));
    choice.getElement().setAttribute('data-field', 'mirror');
    return choice.getElement();
  };
  let chosenSetting: string | null = null;
  /** The piece's settings: one chosen, its entries each with a choice of the exit connector. */
  const settingsEditor = (p: Rail): HTMLElement => {
    const box = buildElement('fieldset', { class: 'module-editor-settings' });
    const legend = buildElement('legend');
    legend.textContent = tr.translate('settings', 'Settings');
    box.appendChild(legend);
    const ids = [...p.settings.keys()];
    if (!chosenSetting || !p.settings.has(chosenSetting)) chosenSetting = ids[0] ?? null;
    const row = buildElement('div', { class: 'left-content-right center no-height' });
    if (chosenSetting) {
      const choice = new SingleSelect(ids.map((id) => ({ id, text: id })));
      choice.setValue(chosenSetting, true);
      choice.getElement().setAttribute('data-field', 'setting');
      choice.onChange((id) => {
        chosenSetting = id ?? null;
        drawProps();
        highlightSetting();
      });
      row.appendChild(choice.getElement());
    }
    const addSetting = button(
      'add-setting',
      tr.translate('add-setting', 'Add Setting'),
      async () => {
        const name = await promptForText(
          tr.translate('add-setting-prompt', 'Enter new setting name:'),
          '',
          tr.translate('add-setting', 'Add Setting'),
        );
        if (!name) return;
        if (!state.addSetting(name)) {
          await showWarningMessage(tr.translate('setting-exists', 'Setting already exists!'));
          return;
        }
        chosenSetting = name.trim();
        drawProps();
      },
    );
    row.appendChild(addSetting.getElement());
    if (chosenSetting) {
      const name = chosenSetting;
      const deleteSetting = button(
        'delete-setting',
        tr.translate('delete-setting', 'Delete Setting'),
        async () => {
          const text = buildElement('div');
          text.textContent = fillPlaceholders(
            tr.translate(
              'delete-setting-confirm',
              'Are you sure you want to delete the setting "{setting}"?',
            ),
            { setting: name },
          );
          if (
            (await showDialog(tr.translate('delete-setting', 'Delete Setting'), text, [
              'CLOSE',
              'OK',
            ])) !== 'OK'
          )
            return;
          state.deleteSetting(name);
          chosenSetting = null;
          drawProps();
        },
      );
      row.appendChild(deleteSetting.getElement());
    }
    box.appendChild(row);
    const setting = chosenSetting ? p.settings.get(chosenSetting) : undefined;
    const connectors = [...p.connectors.keys()].map((id) => ({ id, text: id }));
    for (const [from, to] of setting?.pairs ?? []) {
      const entry = buildElement('div', {
        class: 'left-content-right center no-height module-editor-setting-entry',
      });
      const label = buildElement('span', { class: 'content' });
      label.textContent = from + ' →';
      const exit = new SingleSelect(connectors);
      exit.setValue(to, true);
      exit.getElement().setAttribute('data-field', 'exit-' + from);
      exit.onChange((id) => {
        if (id) state.setExit(setting!.id, from, id);
      });
      entry.append(label, exit.getElement());
      box.appendChild(entry);
    }
    return box;
  };
  // The kind filter and the archive toggle narrow the piece list.
  const kindFilter = new SingleSelect([
    { id: 'all', text: tr.translate('kind-all', 'All kinds') },
    ...kindOptions(),
  ]);
  kindFilter.ariaLabel = tr.translate('kind-filter', 'Rail type filter');
  kindFilter.setValue('all', true);
  kindFilter.getElement().setAttribute('data-field', 'kind-filter');
  const archive = new Checkbox(
    tr.translate('show-discontinued-elements', 'Show discontinued elements'),
  );
  archive.setChecked(settingFlag(host.settings, 'show-discontinued-elements'));
  archive.getElement().classList.add('module-editor-archive');
  const drawPieces = (): void => {
    list.setData(
      visiblePieces(
        state.module?.pieces() ?? [],
        kindFilter.getValue() ?? 'all',
        archive.getValue(),
      ),
    );
    if (state.pieceId) list.setSelection([state.pieceId], true);
    drawProps();
  };
  const drawAll = (): void => {
    drawMeta();
    drawPieces();
    loadDrawing();
  };
  /** Settles the piece, then a dirty module, before another is taken: false keeps the current one. */
  const settle = async (): Promise<boolean> => {
    if (!(await settlePiece())) return false;
    if (!state.module || !state.dirty) return true;
    const answer = await askSaveDiscard(state.module.name);
    if (answer === 'OK') return state.save();
    return answer === 'NO';
  };

  const button = (key: string, text: string, action: () => void | Promise<void>): Button => {
    const b = new Button(text);
    b.onClick(
      () =>
        void Promise.resolve(action()).catch((e: unknown) =>
          (host.log ?? console).error('Module editor failed', e),
        ),
    );
    b.getElement().setAttribute('data-action', key);
    return b;
  };
  /** Routes and settings from the drawing; the drawing learns its segments' routes. */
  const makeDrivableNow = (): void => {
    const rail = state.makeDrivable(drawing.drawn());
    if (!rail) return;
    drawing.retag(rail);
    drawPieces();
    highlightSetting();
    showInfoToast(tr.translate('made-drivable', 'Element made drivable'));
  };
  const selectModule = button(
    'select-module',
    tr.translate('select-module', 'Select Module'),
    async () => {
      const name = await selectOneModule(
        host.store,
        { settings: host.settings, saveSettings: host.saveSettings },
        state.module?.name,
      );
      if (!name || !(await settle())) return;
      await state.edit(name);
      drawAll();
    },
  );
  const createModule = button(
    'create-module',
    tr.translate('create-module', 'Create Module'),
    async () => {
      const name = await promptForText(
        tr.translate('create-module-prompt', 'Enter module name:'),
        '',
        tr.translate('create-module', 'Create Module'),
      );
      if (!name) return;
      if (!(await settle())) return;
      if (!state.create(name)) {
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
      drawAll();
      await editMetadata();
    },
  );
  const diff = button('diff-module', tr.translate('diff-module', 'Diff Module'), async () => {
    if (!state.module) return;
    await showModuleDiff(
      await state.storedText(),
      state.module.toText(),
      host.settings,
      host.saveSettings,
    );
  });
  const addRail = button('add-rail', tr.translate('add-rail', 'Add New Rail'), async () => {
    if (!state.module) return;
    const kind = kindFilter.getValue();
    const spec = await askNewRail(
      new Set(state.module.pieceMap.keys()),
      kind && kind !== 'all' ? kind : null,
    );
    if (!spec || !(await settlePiece())) return;
    state.addPiece(spec);
    drawPieces();
    loadDrawing();
  });
  const deleteRail = button(
    'delete-rail',
    tr.translate('delete-rail', 'Delete Selected Rail'),
    async () => {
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
      drawPieces();
      loadDrawing();
    },
  );
  const earlier = button(
    'earlier-versions',
    tr.translate('earlier-versions', 'Earlier versions…'),
    async () => {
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
      drawAll();
    },
  );
  const revert = button(
    'use-shipped',
    tr.translate('use-shipped', "Use Kolmo's version…"),
    async () => {
      const m = state.module;
      if (!m || !(await confirmRevertModule(host.store, m.name))) return;
      await state.edit(m.name);
      drawAll();
    },
  );
  const remove = button(
    'remove-from-library',
    tr.translate('remove-from-library', 'Remove from my library…'),
    async () => {
      const m = state.module;
      if (!m || !(await confirmRemoveModule(host.store, m.name))) return;
      // What is left is the editor's copy; saving it puts it back.
      state.dirty = true;
      drawAll();
    },
  );
  const editMetadata = async (): Promise<void> => {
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
      drawMeta();
    }
  };
  const metadataButton = button(
    'edit-metadata',
    tr.translate('edit-metadata', 'Edit Module Metadata'),
    editMetadata,
  );
  const profileButton = button(
    'track-profile',
    tr.translate('track-profile', 'Track Profile'),
    async () => {
      const m = state.module;
      if (!m) return;
      const edited = await openTrackProfileDialog(m.profile, m.scale, m.gauge, m.bedding).result;
      if (!edited) return;
      m.profile = edited;
      state.dirty = true;
      drawMeta();
    },
  );
  const download = new SaveFileButton(
    tr.translate('download-module', 'Download Module'),
    () => uniqueZvlName(state.module?.name ?? 'module', []),
    () => state.module?.toBytes(),
  );
  download.getElement().setAttribute('data-action', 'download-module');
  const mirrored = button(
    'mirrored-counterpart',
    tr.translate('mirrored-counterpart', 'Create Mirrored Counterpart…'),
    async () => {
      const m = state.module;
      if (!m || !state.piece() || !(await settlePiece())) return;
      const id = await promptForText(
        tr.translate('mirrored-id', 'ID of the mirrored element:'),
        '',
        tr.translate('mirrored-title', 'Create Mirrored Counterpart'),
        {
          validator: (text) => text.trim() !== '' && !m.pieceMap.has(text.trim()),
        },
      );
      if (!id || !state.mirroredCounterpart(id)) return;
      drawPieces();
      loadDrawing();
    },
  );
  const buttons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
  buttons.style.flexWrap = 'wrap';
  buttons.append(
    selectModule.getElement(),
    createModule.getElement(),
    diff.getElement(),
    download.getElement(),
  );
  const pieceButtons = buildElement('div', { class: 'left-content-right no-height space-top' });
  pieceButtons.append(addRail.getElement(), deleteRail.getElement(), mirrored.getElement());
  pieceButtons.style.flexWrap = 'wrap';
  kindFilter.onChange(() => drawPieces());
  archive.onChange((on) => {
    setSettingFlag(host.settings, 'show-discontinued-elements', on);
    host.saveSettings?.();
    drawPieces();
  });
  const filters = buildElement('div', {
    class: 'left-content-right center no-height space-bottom',
  });
  filters.append(kindFilter.getElement(), archive.getElement());
  pieceBox.appendChild(filters);
  column.append(buttons, meta);
  const listBox = buildElement('div', { class: 'content' });
  listBox.style.cssText = 'height:16em;flex:0 0 auto';
  listBox.appendChild(list.getElement());
  pieceBox.append(listBox, pieceButtons);
  // The module and its pieces on the left, the drawing in the middle, the piece's properties on the right.
  pieceBox.style.flex = '0 0 auto';
  column.append(pieceBox);
  column.style.cssText = 'width:22em;flex:0 0 auto;overflow:auto;max-height:100%';
  props.style.cssText = 'width:20em;flex:0 0 auto;overflow:auto;max-height:100%';
  root.style.height = '100%';
  root.style.alignItems = 'stretch';
  root.append(column, drawing.root, props);
  drawAll();
  const tabs = buildElement('div', { class: 'top-content-bottom module-editor-tabs' });
  tabs.style.cssText = 'height:100%';
  const admin = host.devel?.()
    ? adminTab(
        host,
        async (moduleName, pieceId) => {
          showTab('module');
          if (!(await settle())) return;
          await state.edit(moduleName);
          state.selectPiece(pieceId);
          drawAll();
        },
        kindOptions(),
        [...switchTypeOptions(), ...specialTypeOptions()].map(({ id, text }) => ({
          id,
          text: text ?? id,
        })),
      )
    : null;
  const showTab = (id: string): void => {
    root.style.display = id === 'module' ? '' : 'none';
    if (admin) admin.root.style.display = id === 'admin' ? '' : 'none';
    if (id === 'admin') void admin?.open();
  };
  if (admin) {
    const switcher = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    for (const [id, title] of [
      ['module', tr.translate('tab-module', 'Module')],
      ['admin', tr.translate('tab-admin', 'Admin')],
    ] as const) {
      const b = buildElement('button', {
        class: 'module-editor-tab',
        'data-tab': id,
        type: 'button',
      });
      b.textContent = title;
      b.addEventListener('click', () => showTab(id));
      switcher.appendChild(b);
    }
    tabs.append(switcher, root, admin.root);
    showTab('module');
  } else tabs.appendChild(root);

  const dialog = openDialog(tr.translate('title', 'Module Editor'), tabs, ['CLOSE', 'OK'], {
    closeText: tr.translate('close', 'Close'),
    headerIcons: [helpIcon('module-editor')],
    sizePercent: 96,
    onOpen: () => {
      drawing.attach();
      loadDrawing();
    },
    closeVeto: async (r) => {
      if (r === 'OK') return (await settlePiece()) && (!state.dirty || (await state.save()));
      return settle();
    },
  });
  try {
    await dialog.result;
  } finally {
    drawing.destroy();
  }
}
