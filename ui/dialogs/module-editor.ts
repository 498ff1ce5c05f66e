// The module editor window: pick or create a module, see its metadata and
// origin, add and delete pieces, draw a piece and make it drivable, compare
// with the stored version and save the module into the user's library.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { askSaveDiscard, openDialog, type DialogResult } from '../toolkit/dialogs';
import { showInfoToast } from '../toolkit/toast';
import { wrapElement } from '../toolkit/widget';
import { routesOfSetting } from '../modules/piece-drawing';
import { helpIcon } from './library-dialogs';
import { lineDiffView } from './module-diff';
import { adminTab } from './module-admin';
import { kindOptions, specialTypeOptions, switchTypeOptions } from './module-editor-choices';
import {
  ModuleEditorState,
  NoDrawing,
  type ModuleEditorHost,
  type PieceDrawingEditor,
  type PieceQuestion,
} from './module-editor-state';
import {
  MetadataPane,
  PieceListPane,
  moduleActions,
  type EditorWindow,
} from './module-editor-panes';
import { PropertiesPane } from './module-editor-properties';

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

/**
 * The editor's module tab: the module and its pieces on the left, the
 * drawing in the middle, the piece's properties on the right. It keeps the
 * drawing in step with the piece being edited and settles changes before
 * another piece or module is taken.
 */
class ModuleEditorWindow implements EditorWindow {
  readonly state: ModuleEditorState;
  chosenSetting: string | null = null;
  readonly root = buildElement('div', { class: 'module-editor left-content-right' });
  private readonly drawing: PieceDrawingEditor;
  private readonly pieces: PieceListPane;
  private readonly props: PropertiesPane;
  private readonly meta: MetadataPane;

  constructor(readonly host: ModuleEditorHost) {
    this.state = new ModuleEditorState(host);
    this.drawing = host.drawingEditor?.() ?? new NoDrawing();
    this.drawing.onChange = () => this.state.drawingChanged();
    this.drawing.onMakeDrivable = () => this.makeDrivable();
    this.pieces = new PieceListPane(this);
    this.props = new PropertiesPane(this);
    this.meta = new MetadataPane(this);
    const column = buildElement('div', {
      class: 'top-content-bottom no-height module-editor-module',
    });
    column.style.cssText = 'width:22em;flex:0 0 auto;overflow:auto;max-height:100%';
    column.append(moduleActions(this, this.meta), this.meta.root, this.pieces.root);
    this.root.style.cssText =
      'min-width:56em;min-height:28em;gap:12px;align-items:stretch;height:100%';
    this.root.append(column, this.drawing.root, this.props.root);
    this.drawAll();
  }

  drawAll(): void {
    this.meta.draw();
    this.drawPieces();
    this.loadDrawing();
  }
  drawPieces(): void {
    this.pieces.draw();
  }
  drawProps(): void {
    this.props.draw();
  }
  /** The drawing shows the piece being edited, the routes of the chosen setting highlighted. */
  loadDrawing(): void {
    this.drawing.load(this.state.working, this.state.module?.gauge ?? 16.5);
    this.highlightSetting();
  }
  highlightSetting(): void {
    const p = this.state.working;
    const chosen = this.chosenSetting;
    this.drawing.highlight(
      p
        ? routesOfSetting(
            p,
            chosen && p.settings.has(chosen) ? chosen : ([...p.settings.keys()][0] ?? null),
          )
        : new Set(),
    );
  }
  /** Asks about the piece's changes, showing them as a line diff. */
  private readonly askPieceChanges: PieceQuestion = (id, before, after) => {
    const box = buildElement('div', {
      class: 'top-content-bottom no-height module-editor-piece-changes',
    });
    const caption = buildElement('div', { class: 'space-top' });
    caption.textContent = tr.translate('changes', 'Changes:');
    box.append(caption, lineDiffView(before, after, this.host.settings));
    return askSaveDiscard(id, wrapElement(box));
  };
  settlePiece(): Promise<boolean> {
    return this.state.settlePiece(this.askPieceChanges, this.drawing.drawn());
  }
  async settle(): Promise<boolean> {
    if (!(await this.settlePiece())) return false;
    const state = this.state;
    if (!state.module || !state.dirty) return true;
    const answer = await askSaveDiscard(state.module.name);
    if (answer === 'OK') return state.save();
    return answer === 'NO';
  }
  /** Routes and settings from the drawing; the drawing learns its segments' routes. */
  private makeDrivable(): void {
    const rail = this.state.makeDrivable(this.drawing.drawn());
    if (!rail) return;
    this.drawing.retag(rail);
    this.drawPieces();
    this.highlightSetting();
    showInfoToast(tr.translate('made-drivable', 'Element made drivable'));
  }
  /** A piece chosen in the Admin tab is edited, once the current module is settled. */
  async editPiece(moduleName: string, pieceId: string): Promise<void> {
    if (!(await this.settle())) return;
    await this.state.edit(moduleName);
    this.state.selectPiece(pieceId);
    this.drawAll();
  }

  /** The window is on the page: the drawing's view goes there. */
  attach(): void {
    this.drawing.attach();
    this.loadDrawing();
  }
  /** OK saves a changed module; closing asks about unsaved changes first. False keeps the window open. */
  async mayClose(result: DialogResult): Promise<boolean> {
    if (result === 'OK')
      return (await this.settlePiece()) && (!this.state.dirty || (await this.state.save()));
    return this.settle();
  }
  destroy(): void {
    this.drawing.destroy();
  }
}

/** The buttons that switch between the module tab and the Admin tab. */
function tabSwitcher(showTab: (id: string) => void): HTMLElement {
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
  return switcher;
}

/** The module tab, and in developer mode the Admin tab beside it, which lists every piece of every module. */
function editorTabs(editor: ModuleEditorWindow): HTMLElement {
  const { host, root } = editor;
  const tabs = buildElement('div', { class: 'top-content-bottom module-editor-tabs' });
  tabs.style.cssText = 'height:100%';
  const admin = host.devel?.()
    ? adminTab(
        host,
        async (moduleName, pieceId) => {
          showTab('module');
          await editor.editPiece(moduleName, pieceId);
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
  if (!admin) {
    tabs.appendChild(root);
    return tabs;
  }
  tabs.append(tabSwitcher(showTab), root, admin.root);
  showTab('module');
  return tabs;
}

/** Opens the editor; resolves when it is closed. */
export async function openModuleEditor(host: ModuleEditorHost): Promise<void> {
  const editor = new ModuleEditorWindow(host);
  const dialog = openDialog(
    tr.translate('title', 'Module Editor'),
    editorTabs(editor),
    ['CLOSE', 'OK'],
    {
      closeText: tr.translate('close', 'Close'),
      headerIcons: [helpIcon('module-editor')],
      sizePercent: 96,
      onOpen: () => editor.attach(),
      closeVeto: (r) => editor.mayClose(r),
    },
  );
  try {
    await dialog.result;
  } finally {
    editor.destroy();
  }
}
