// The module editor's drawing of one piece: an editor of its own with its
// own model and keyboard, in which the piece's connectors, route segments
// and decoration are edited with the plan editor's drawing modes; its
// toolbar (segments, connectors, polygons, colours, mirroring, Auto connect)
// and the "Tool" window with the fields of the one selected element.

import {
  documentServices,
  ElementContext,
  PlacedElement,
  type DocumentContext,
  type Element,
} from '../../document/element';
import { InteractionState } from '../../document/services';
import { Model, renumberElements, silently, snapshotState } from '../../document/model';
import type { EditorCanvas } from '../../editor/editor-canvas';
import { createEditorKit, type EditorKit, type EditorTool } from '../../editor/kit';
import { ToolWindow } from '../../editor/tool-window';
import type { Editor } from '../../editor/editor';
import { drawingModeFor, PolylineMode, regularPolygonElement } from '../drawing/drawing-mode';
import { askNumbers } from '../../editing/number-dialog';
import { numberInput } from '../../toolkit/number-input';
import type { DrawingToolServices } from '../services';
import { LineStyleField, FillField } from '../../editing/style-fields';
import { Path } from '../../elements/path';
import { buildElement, iconFromPath } from '../../foundation/dom';
import { fillPlaceholders, makeTranslator, Translator } from '../../foundation/i18n';
import { SettingsRegistry } from '../../foundation/settings';
import { Color } from '../../geometry/color';
import type { RendererFactories } from '../../scene/renderer-chooser';
import { Checkbox, FieldLabel, IconButton } from '../../toolkit/buttons';
import { ColorButton } from '../../toolkit/color-selector';
import { showErrorToast, showInfoToast, showWarningToast } from '../../toolkit/toast';
import { addClass, Panel, type Widget } from '../../toolkit/widget';
import type { MirrorAxis } from '../../track/mirror';
import { Connector, type Rail } from '../../track/rail';
import { Polygon, TrackSegment } from '../../track/segments';
import {
  autoConnect,
  mirrorDrawing,
  newConnector,
  newCurvedSegment,
  newLineSegment,
  nextConnectorId,
  pieceDrawing,
  regularPolygonChoice,
  regularPolygonValues,
  segmentStartAfter,
  toolFieldsOf,
  toolFieldValue,
  withToolField,
  type ToolField,
} from '../../modules/piece-drawing';
import type { DrawnPiece, PieceDrawingEditor } from '../../dialogs/module-editor';
import { isTypingTarget } from '../../editor/keyboard';
import {
  pasteCarriesElements,
  pastedElementsHandler,
  pasteItemsFromEvent,
  type ClipboardCodec,
  type PasteItem,
} from '../../editor/clipboard';
import { topFocusLayer } from '../../foundation/focus';
import { LAST_SLOT, type PresetStore } from '../../storage/presets';
import { openModelInspector, type ModelInspector } from '../../editing/model-tree-window';

const tr = new Translator('app', 'module-editor');

export interface PieceEditorHost {
  /** The plan's context: the drawing's own context takes its services. */
  context: DocumentContext | null;
  /** The application's settings (renderer kinds, view aids, developer mode). */
  settingsRegistry?: SettingsRegistry | null;
  rendererFactories?: RendererFactories;
  devel?: () => boolean;
  /** Where the regular polygon's last numbers are kept (slot "@last"). */
  regularPolygonStore?: Pick<PresetStore, 'reserved' | 'setReserved'>;
  /** What a paste event brings (the platform may hand the clipboard apart from the event). */
  readPaste?: (data: DataTransfer | null) => Promise<PasteItem[]>;
  /** The exchange formats pasted drawing elements are read from. */
  clipboardCodec: ClipboardCodec;
  /** The tools that edit drawn elements (the path, polygon and shape editors among them). */
  tools: readonly EditorTool<DrawingToolServices>[];
}

/** The drawing's context: the plan's services, connector glyphs as wide as the module's gauge, nothing of the plan's layers. */
function drawingContext(source: DocumentContext | null, gauge: number): ElementContext {
  const ctx = new ElementContext(
    documentServices({
      ...(source?.data ?? {}),
      layerConfig: null,
      interaction: new InteractionState(),
      solidUpdated: () => {},
      'connector-track-width': gauge,
    }),
  );
  if (source) ctx.translate = source.translate;
  return ctx;
}

const ICONS: Record<string, string> = {
  'show-all': 'M10 35 V10 H35 M65 10 H90 V35 M90 65 V90 H65 M35 90 H10 V65',
  undo: 'M30 30 H65 A22 22 0 0 1 65 75 H35 M30 30 L45 15 M30 30 L45 45',
  redo: 'M70 30 H35 A22 22 0 0 0 35 75 H65 M70 30 L55 15 M70 30 L55 45',
  delete: 'M20 20 L80 80 M80 20 L20 80',
  'add-curved-segment': 'M15 85 Q15 15 85 15',
  'add-line-segment': 'M15 85 L85 15',
  'add-connector': 'M15 50 H55 M55 30 L85 50 L55 70 Z',
  'draw-polygon': 'M20 80 L15 35 L50 15 L85 40 L70 85 Z',
  'regular-polygon': 'M50 10 L85 30 L85 70 L50 90 L15 70 L15 30 Z',
  'new-path': 'M15 80 C30 20 55 20 60 50 S80 80 88 20',
  'new-rectangle': 'M15 25 L85 25 L85 75 L15 75 Z',
  'mirror-horizontal': 'M50 10 V90 M40 30 L15 50 L40 70 Z M60 30 L85 50 L60 70 Z',
  'mirror-vertical': 'M10 50 H90 M30 40 L50 15 L70 40 Z M30 60 L50 85 L70 60 Z',
  'auto-connect': 'M10 30 H30 M70 70 H90 M30 30 C60 30 40 70 70 70',
  'make-drivable': 'M20 20 V80 M80 20 V80 M20 35 H80 M20 50 H80 M20 65 H80',
};

/** The polyline tool drawing a closed, filled polygon. */
class ClosedPolygonMode extends PolylineMode {
  protected override result(): PlacedElement | null {
    const p = super.result();
    if (p instanceof Polygon) {
      p.closed = true;
      p.filled = true;
    }
    return p;
  }
}

/** The drawing editor of the piece being edited. */
export class PieceEditor implements PieceDrawingEditor {
  readonly root: HTMLElement;
  readonly pane: HTMLElement;
  model: Model;
  /** The drawing's editor, with its own keyboard. */
  readonly kit: EditorKit;
  readonly editor: Editor;
  /** Told after every change of the drawing made by the user. */
  onChange: () => void = () => {};
  /** "Make Element Drivable" was pressed. */
  onMakeDrivable: () => void = () => {};
  private canvas: EditorCanvas | null = null;
  private kept: Element[] = [];
  /** Route of each route segment, by element id. */
  private routeOf = new Map<string, string>();
  private highlighted = new Set<string>();
  private loading = false;
  private editing = false;
  private readonly buttons = new Map<string, IconButton>();
  private strokeColor = new Color(0, 0, 0, 1);
  private fillColor = new Color(0.8, 0.8, 0.8, 1);
  private toolWindow: ToolWindow | null = null;
  private toolFor: string | null = null;
  private inspector: ModelInspector | null = null;
  private gauge = 16.5;

  constructor(private readonly host: PieceEditorHost) {
    this.model = new Model(drawingContext(host.context, this.gauge));
    this.pane = buildElement('div', { class: 'content module-piece-drawing' });
    this.kit = createEditorKit({
      model: this.model,
      editor: { settingsRegistry: host.settingsRegistry ?? null, devel: host.devel },
      keyboard: { settings: new SettingsRegistry(), develMode: host.devel },
      canvasHost: {
        element: this.pane,
        options: {
          ...(host.rendererFactories ? { factories: host.rendererFactories } : {}),
          settings: host.settingsRegistry ?? null,
          settingOverrides: { showRulersIn2d: false, showScrollbarsIn2d: false },
        },
      },
      // The drawing's shapes get neither heights nor materials.
      services: { heights: false },
      tools: host.tools,
    });
    this.editor = this.kit.editor;
    this.root = buildElement('div', { class: 'top-content-bottom module-piece-editor' });
    this.root.style.cssText =
      'flex:1 1 auto;min-width:24em;gap:4px;display:flex;flex-direction:column';
    const toolbar = buildElement('div', {
      class: 'left-content-right no-height module-piece-toolbar',
    });
    toolbar.style.flexWrap = 'wrap';
    this.pane.style.cssText =
      'position:relative;min-height:360px;flex:1 1 auto;border:1px solid var(--border-color, #aaa)';
    this.root.append(toolbar, this.pane);
    const stroke = addClass(
      new ColorButton(tr.translate('set-stroke-color', 'Set stroke color'), 'set-stroke-color'),
      'stroke-color-button',
    );
    stroke.setColor(this.strokeColor);
    stroke.onChange((c: Color | undefined) => c && (this.strokeColor = c.clone()));
    const fill = addClass(
      new ColorButton(tr.translate('set-fill-color', 'Set fill color'), 'set-fill-color'),
      'fill-color-button',
    );
    fill.setColor(this.fillColor);
    fill.onChange((c: Color | undefined) => c && (this.fillColor = c.clone()));
    const add = (id: string, title: string, action: () => void | Promise<void>): void => {
      const b = addClass(new IconButton(iconFromPath(ICONS[id]!), title), 'module-piece-tool');
      b.onClick(
        () =>
          void Promise.resolve(action()).catch((e: unknown) =>
            console.error('Module editor drawing failed', e),
          ),
      );
      b.getElement().setAttribute('data-action', id);
      this.buttons.set(id, b);
      toolbar.appendChild(b.getElement());
    };
    add('show-all', tr.translate('show-all', 'Show All'), () => this.editor.fitView());
    add('undo', tr.translate('undo', 'Undo'), () => void this.editor.undo());
    add('redo', tr.translate('redo', 'Redo'), () => void this.editor.redo());
    add(
      'delete',
      tr.translate('delete-elements', 'Delete'),
      () => void this.editor.executeCommand('delete'),
    );
    add('add-curved-segment', tr.translate('add-curved-segment', 'Add Curved Segment'), () =>
      this.addCurvedSegment(),
    );
    add('add-line-segment', tr.translate('add-line-segment', 'Add Line Segment'), () =>
      this.addLineSegment(),
    );
    add('add-connector', tr.translate('add-connector', 'Add Connector'), () => this.addConnector());
    add('draw-polygon', tr.translate('draw-polygon', 'Draw Polygon'), () =>
      this.startMode('polygon'),
    );
    add('regular-polygon', tr.translate('regular-polygon', 'New Regular Polygon…'), () =>
      this.addRegularPolygon(),
    );
    add('new-path', tr.translate('new-path', 'New Path'), () => this.startMode('start-path'));
    add('new-rectangle', tr.translate('new-rectangle', 'New Rectangle'), () =>
      this.startMode('rectangle'),
    );
    toolbar.append(stroke.getElement(), fill.getElement());
    add('mirror-horizontal', tr.translate('mirror-horizontal', 'Mirror horizontally'), () =>
      this.mirror('x'),
    );
    add('mirror-vertical', tr.translate('mirror-vertical', 'Mirror vertically'), () =>
      this.mirror('y'),
    );
    add(
      'auto-connect',
      tr.translate('auto-connect', 'Auto connect'),
      () => void this.autoConnect(),
    );
    add('make-drivable', tr.translate('make-drivable', 'Make Element Drivable'), () =>
      this.onMakeDrivable(),
    );
    this.model.changeListeners.push(() => this.modelChanged());
    this.editor.selectionListeners.push((selection) => {
      this.updateButtons();
      this.showTool(selection);
    });
    this.updateButtons();
  }

  /** Puts the editor's canvas into its pane and starts listening for keys; the pane must be on the page. */
  attach(): void {
    if (this.canvas) return;
    this.canvas = this.kit.attachCanvas();
    const keyboard = this.kit.keyboard!;
    this.editor.commands.register(keyboard);
    this.kit.registerShortcut({
      id: 'model-inspector',
      keys: ['mod+i'],
      description: 'Open model inspector',
      action: () => this.openInspector(),
    });
    keyboard.installKeydownHandler({ currentMode: () => this.editor.commands.currentMode() });
    this.listenForPasteAndEscape();
    this.editor.setViewMode('2d');
    this.fit();
  }

  /**
   * While the drawing's window is on top, pasted elements (our SVG or an
   * element array) go into the drawing, not into the plan behind it, and
   * Escape ends what the drawing is doing before it closes the window.
   */
  private listenForPasteAndEscape(): void {
    const doc = this.pane.ownerDocument;
    const layer = topFocusLayer();
    // The window holding the drawing is the topmost modal one (tool windows beside it do not count).
    const onTop = (): boolean => {
      const modals = doc.querySelectorAll('.ixo-modal.open');
      const top = modals[modals.length - 1];
      return top ? top.contains(this.pane) : topFocusLayer() === layer;
    };
    const paste = (e: ClipboardEvent): void => {
      if (!onTop() || !this.editing) return;
      const data = e.clipboardData;
      if (isTypingTarget(e) && !pasteCarriesElements(data)) return;
      e.preventDefault();
      e.stopPropagation();
      const read = this.host.readPaste ? this.host.readPaste(data) : pasteItemsFromEvent(data);
      void read
        .then((items) => {
          const take = pastedElementsHandler(this.editor, this.host.clipboardCodec);
          if (!items.some((item) => take(item)))
            showInfoToast(tr.translate('paste-nothing', 'The clipboard holds no drawing elements'));
        })
        .catch((err: unknown) => console.error('Paste failed', err));
    };
    doc.addEventListener('paste', paste, true);
    // Escape ends a drawing mode or a drag first; only then does it close the window.
    const escape = (e: KeyboardEvent): void => {
      if (e.key !== 'Escape' || e.defaultPrevented || !onTop()) return;
      if (!this.editor.mode && this.editor.state !== 'dragging_elements') return;
      e.preventDefault();
      this.editor.escape();
    };
    doc.addEventListener('keydown', escape);
    this.editor.destroyCallbacks.push(() => {
      doc.removeEventListener('paste', paste, true);
      doc.removeEventListener('keydown', escape);
    });
  }

  private fit(): void {
    if (this.model.elements.length) this.editor.fitView(30);
    else this.canvas?.draw();
  }

  /** Edits the piece (none: the drawing is empty and its tools are off). */
  load(rail: Rail | null, gauge: number): void {
    this.editor.leaveMode();
    this.editor.clearSelection(true);
    this.gauge = gauge > 0 ? gauge : 16.5;
    this.model.context.data['connector-track-width'] = this.gauge;
    this.loading = true;
    try {
      this.model.reset();
      this.routeOf.clear();
      this.kept = [];
      this.editing = !!rail;
      if (rail) {
        const d = pieceDrawing(rail);
        for (const e of d.shown) e.context = this.model.context;
        // Connectors come first and keep their ids; the rest get fresh ones where theirs are taken or missing.
        renumberElements(this.model, d.shown);
        for (const [e, route] of d.routeOf) this.routeOf.set(e.id, route);
        silently(this.model, () => this.model.addElements(d.shown));
        this.kept = d.kept;
      }
      snapshotState(this.model, true);
    } finally {
      this.loading = false;
    }
    this.applyHighlight();
    this.editor.refreshScene();
    this.updateButtons();
    this.closeTool();
    this.inspector?.refresh();
    if (this.canvas) this.fit();
  }

  /** The drawing as it is now, for making the piece from it. */
  drawn(): DrawnPiece {
    return { elements: [...this.model.elements], kept: [...this.kept] };
  }

  /** After the piece was made drivable from the drawing: which route each segment now belongs to. */
  retag(rail: Rail): void {
    this.routeOf.clear();
    for (const r of rail.routeElements.values())
      for (const s of r.getChildren()) if (s.id) this.routeOf.set(s.id, r.id);
    this.applyHighlight();
  }

  /** The segments of these routes are drawn in the highlight colour. */
  highlight(routes: ReadonlySet<string>): void {
    this.highlighted = new Set(routes);
    this.applyHighlight();
  }

  private applyHighlight(): void {
    for (const e of this.model.elements) {
      if (!(e instanceof TrackSegment)) continue;
      const on = this.highlighted.has(this.routeOf.get(e.id) ?? '');
      if (e.inActiveSetting !== on) {
        e.inActiveSetting = on;
        e.markDirty();
      }
      e.sourceRouteId = this.routeOf.get(e.id) ?? null;
    }
    this.editor.refreshScene();
  }

  private modelChanged(): void {
    if (this.loading) return;
    // Undo and redo put copies in place: the highlight is applied to them again.
    this.applyHighlight();
    this.inspector?.refresh();
    const selected = this.editor.selectedElements();
    this.updateButtons();
    if (this.toolFor && !this.model.findElement(this.toolFor)) this.closeTool();
    else this.refreshTool(selected);
    this.onChange();
  }

  private updateButtons(): void {
    const on = this.editing;
    const connectors = this.editor.selectedElements().filter((e) => e instanceof Connector);
    for (const [id, b] of this.buttons) {
      const enabled =
        id === 'show-all' ||
        (on &&
          (id !== 'auto-connect' ||
            (connectors.length === 2 && this.editor.selectedElements().length === 2)));
      b.setDisabled(!enabled);
    }
  }

  private insert(elements: PlacedElement[]): void {
    for (const e of elements) e.context = this.model.context;
    renumberElements(this.model, elements);
    this.model.addElements(elements);
    const added = elements
      .map((e) => this.model.findElement(e.id))
      .filter((e): e is PlacedElement => e instanceof PlacedElement);
    this.editor.selectElements(added, true);
    this.editor.refreshScene();
  }

  private startMode(id: string): void {
    if (!this.editing) return;
    const colours = { stroke: this.strokeColor, fill: this.fillColor };
    const mode = id === 'polygon' ? new ClosedPolygonMode(colours) : drawingModeFor(id, colours);
    if (!mode) return;
    this.editor.leaveMode();
    this.editor.activateMode(mode);
  }

  async addCurvedSegment(): Promise<void> {
    const v = await askNumbers(
      tr.translate('new-curved-segment', 'New Curved Segment'),
      [
        { key: 'radius', label: tr.translate('radius', 'Radius'), value: 360, min: 0.001 },
        { key: 'angle', label: tr.translate('angle', 'Angle'), value: 90, min: 0.01, max: 360 },
      ],
      'new-curved-segment',
    );
    if (!v) return;
    this.insert([
      newCurvedSegment(v.radius!, v.angle!, segmentStartAfter(this.editor.selectedElements())),
    ]);
  }

  async addLineSegment(): Promise<void> {
    const v = await askNumbers(
      tr.translate('new-line-segment', 'New Line Segment'),
      [{ key: 'length', label: tr.translate('length', 'Length'), value: 100, min: 0.001 }],
      'new-line-segment',
    );
    if (!v) return;
    this.insert([newLineSegment(v.length!, segmentStartAfter(this.editor.selectedElements()))]);
  }

  async addConnector(): Promise<void> {
    const v = await askNumbers(
      tr.translate('new-connector', 'New Connector'),
      [
        { key: 'x', label: tr.translate('x-position', 'X Position'), value: 0 },
        { key: 'y', label: tr.translate('y-position', 'Y Position'), value: 0 },
        { key: 'angle', label: tr.translate('angle', 'Angle'), value: 0 },
      ],
      'new-connector',
    );
    if (!v) return;
    const taken = this.model.elements.filter((e) => e instanceof Connector).map((e) => e.id);
    const c = newConnector(nextConnectorId(taken), v.x!, v.y!, v.angle!);
    if (this.model.findElement(c.id)) {
      // An element of the drawing holds that id already: the next free one is taken.
      c.id = nextConnectorId([...taken, ...this.model.allElements().map((e) => e.id)]);
    }
    this.insert([c]);
  }

  /** A closed, filled regular polygon around the origin; its numbers are remembered for the next one. */
  async addRegularPolygon(): Promise<void> {
    const store = this.host.regularPolygonStore ?? null;
    let last: unknown = null;
    try {
      last = store ? await store.reserved(LAST_SLOT) : null;
    } catch (e) {
      console.warn('The last regular polygon could not be read', e);
    }
    const start = regularPolygonChoice(last);
    const v = await askNumbers(
      tr.translate('regular-polygon-title', 'New Regular Polygon'),
      [
        {
          key: 'radius',
          label: tr.translate('regular-polygon-radius', 'Radius:'),
          value: start.radius,
          min: 0.001,
        },
        {
          key: 'arc',
          label: tr.translate('regular-polygon-arc', 'Arc:'),
          value: start.arc,
          min: 1,
          max: 360,
        },
        {
          key: 'corners',
          label: tr.translate('regular-polygon-corners', 'Corners:'),
          value: start.corners,
          min: 3,
          max: 360,
          integer: true,
        },
      ],
      'regular-polygon',
    );
    if (!v) return;
    const choice = regularPolygonChoice(v);
    store
      ?.setReserved(LAST_SLOT, choice)
      .catch((e: unknown) => console.warn('The regular polygon could not be remembered', e));
    this.insert([
      regularPolygonElement(regularPolygonValues(choice), {
        stroke: this.strokeColor,
        fill: this.fillColor,
      }),
    ]);
  }

  /** Mirrors the selection, or the whole drawing, about its middle. */
  mirror(axis: MirrorAxis): void {
    if (!this.editing) return;
    this.editor.leaveMode();
    const selected = this.editor.selectedElements();
    const elements = selected.length
      ? selected
      : this.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
    if (!elements.length) return;
    const result = mirrorDrawing(this.model, elements, axis);
    this.editor.refreshScene();
    if (result.movedNotReshaped > 0)
      showInfoToast(
        fillPlaceholders(
          tr.translate('mirror-moved', '{0} elements moved to the mirrored spot but not reshaped'),
          [result.movedNotReshaped],
        ),
      );
  }

  /** Joins the two selected connectors with track segments. */
  autoConnect(): boolean {
    const selected = this.editor.selectedElements();
    const connectors = selected.filter((e): e is Connector => e instanceof Connector);
    if (connectors.length !== 2 || selected.length !== 2) {
      showWarningToast(
        tr.translate('auto-connect-select', 'Please select two connectors to connect'),
      );
      return false;
    }
    const segments = autoConnect(connectors[0]!, connectors[1]!);
    if (!segments) {
      showErrorToast(tr.translate('auto-connect-failed', 'Could not find a valid path to connect'));
      return false;
    }
    this.insert(segments);
    showInfoToast(tr.translate('auto-connect-done', 'Elements connected successfully'));
    return true;
  }

  openInspector(): void {
    if (this.inspector?.isOpen) return;
    this.inspector = openModelInspector(this.editor);
  }

  // ---------------------------------------------------------------- the tool window

  private closeTool(): void {
    const w = this.toolWindow;
    this.toolWindow = null;
    this.toolFor = null;
    w?.close();
  }

  private showTool(selection: readonly PlacedElement[]): void {
    const e = selection.length === 1 ? selection[0]! : null;
    if (!e || (toolFieldsOf(e).length === 0 && !(e instanceof Path))) {
      this.closeTool();
      return;
    }
    if (this.toolFor === e.id && this.toolWindow) return;
    this.closeTool();
    const w = new ToolWindow(false);
    w.setRaised(true);
    w.setOnClose(() => {
      if (this.toolWindow === w) {
        this.toolWindow = null;
        this.toolFor = null;
      }
    });
    const r = this.pane.getBoundingClientRect();
    w.position = { left: Math.round(r.right - 260), top: Math.round(r.top + 10) };
    w.setWidth(240);
    this.toolWindow = w;
    this.toolFor = e.id;
    w.open(tr.translate('tool-window', 'Tool'), this.toolContent(e));
    w.getElement().classList.add('module-piece-tool-window');
  }

  /** After a change the window shows the element's values again (unless it is being typed in). */
  private refreshTool(selection: readonly PlacedElement[]): void {
    const e = selection.length === 1 ? selection[0]! : null;
    const w = this.toolWindow;
    if (!w || !e || e.id !== this.toolFor) return;
    const body = w.getElement().querySelector('.module-piece-tool-fields');
    if (body && body.contains(document.activeElement)) return;
    body?.replaceWith(this.toolContent(e));
  }

  private applyField(id: string, field: ToolField, value: number | boolean): void {
    const now = this.model.findElement(id);
    if (!(now instanceof PlacedElement)) return;
    const next = withToolField(now, field, value);
    if (!next) return;
    this.model.modifyElement(id, next);
    this.editor.selectElements([next], true, true);
    this.editor.refreshScene();
  }

  private toolContent(e: PlacedElement): HTMLElement {
    const box = buildElement('div', {
      class: 'top-content-bottom no-height module-piece-tool-fields',
    });
    const labels: Record<ToolField, string> = {
      track: tr.translate('tool-track', 'Track:'),
      length: tr.translate('length', 'Length'),
      radius: tr.translate('radius', 'Radius'),
      angle: tr.translate('angle', 'Angle'),
      x: tr.translate('x-position', 'X Position'),
      y: tr.translate('y-position', 'Y Position'),
      direction: tr.translate('angle', 'Angle'),
      closed: tr.translate('tool-closed', 'Closed'),
      filled: tr.translate('tool-filled', 'Filled'),
    };
    const id = e.id;
    for (const field of toolFieldsOf(e)) {
      const value = toolFieldValue(e, field);
      let w: Widget;
      if (typeof value === 'boolean') {
        const c = new Checkbox(labels[field]);
        c.setChecked(value);
        c.onChange((on) => this.applyField(id, field, on));
        w = c;
      } else {
        const n = numberInput(labels[field]);
        n.setResolution(0.001).setDecimals(3);
        n.setValue(value);
        n.onChange((x) => x !== undefined && this.applyField(id, field, x));
        w = n;
      }
      w.getElement().setAttribute('data-field', field);
      box.appendChild(w.getElement());
    }
    if (e instanceof Path) box.appendChild(this.pathFields(e));
    return box;
  }

  /** A path's fill and line style; each change is one step of the drawing. */
  private pathFields(path: Path): HTMLElement {
    const id = path.id;
    const commit = (change: (p: Path) => void): void => {
      const now = this.model.findElement(id);
      if (!(now instanceof Path)) return;
      const next = now.clone() as Path;
      change(next);
      next.markDirty();
      this.model.modifyElement(id, next);
      this.editor.selectElements([next], true, true);
      this.editor.refreshScene();
    };
    const fill = new FillField({
      fillColor: () => path.fillColor ?? null,
      setFillColor: (c) => commit((p) => (p.fillColor = c.clone())),
    });
    const keys = path.clone().parameterView();
    const def = keys.definition('lineStyle2d');
    const rows: Widget[] = [fill.widget];
    if (def) {
      const style = new LineStyleField(def, keys, makeTranslator('app', 'path-editor'), () => ({
        scale: 1,
        modelScaleLengths: true,
        worldFrame: false,
      }));
      const widget = style.build(tr.translate('tool-line-style', 'Line style'), '');
      style.changed = () => {
        const s = keys.getTypedValue('lineStyle2d', 'linestyle');
        commit((p) => p.parameterView().setTypedValue('lineStyle2d', 'linestyle', s));
      };
      style.update();
      rows.push(
        addClass(
          new Panel(2, [new FieldLabel(tr.translate('tool-line-style', 'Line style')), widget]),
          'no-height',
        ),
      );
    }
    const panel = addClass(new Panel(2, rows), 'no-height', 'module-piece-path-fields');
    return panel.getElement();
  }

  destroy(): void {
    this.closeTool();
    this.inspector?.close();
    this.inspector = null;
    this.kit.destroy();
    this.canvas = null;
  }
}
