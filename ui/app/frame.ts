// The main window's frame at work: the drawing toolbar and the handles of the side panels, the
// view-mode overlay on the plan area, the touch toggles, and the status bar fed by the editor
// (pointer, hovered element, mode help), by the mesh jobs and by renaming.

import { PlacedElement } from '../document/element';
import { ParametricElement } from '../document/parametric';
import { currentTranslationService, hasTranslation } from '../foundation/i18n';
import type { SettingsRegistry } from '../foundation/settings';
import { defaultLengthUnitId } from '../elements/length-format';
import type { Color } from '../geometry/color';
import type { Vec3 } from '../geometry/vec3';
import type { MeshOpStatus } from '../csg/mesh-op-service';
import type { ViewModeName } from '../editor/vector-editor';
import { RefExt } from '../track/placed';
import {
  IconButton,
  Label,
  setFunctionSelectorTitle,
  withFunctionSelector,
} from '../toolkit/buttons';
import {
  activateInsertTool,
  insertToolsOfGroup,
  TOOL_GROUPS,
  type InsertTool,
} from '../editor/palette';
import { PopupMenu } from '../toolkit/popup';
import { runCommand } from '../editor/keyboard';
import { ColorButton } from '../toolkit/color-selector';
import { promptForText } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import {
  addClass,
  lazyTranslationFunction,
  Panel,
  removeClass,
  toggleClass,
} from '../toolkit/widget';
import type { App } from './app';
import { keyboardOf } from './tools';
import type { ToolbarEntry } from '../editor/kit';
import { FRAME_ICONS } from './frame-icons';
import { installEditingPanels } from './editing-panels';
import { newElementDialog } from './new-element-dialog';
import { addAnnotationOfKind, annotationKindTools } from './insert-commands';
import { planContextMenu } from './plan-context-menu';
import {
  LEFT_TOOLBAR_SETTING,
  LeftToolbarCycle,
  leftToolbarState,
  responsivePanels,
  RIGHT_PANEL_SETTING,
  type LeftToolbarState,
  type PanelLayout,
} from './side-panels';
import {
  canRenamePlan,
  editablePlanName,
  formatHovered,
  formatPosition,
  isValidPlanName,
  modeHelp,
  renameFailureText,
  renamePlan,
  workIndicatorText,
  type RenameServices,
} from './status-bar';

const tr = lazyTranslationFunction('app', '');

/** The release channel the tag names: the setting on the desktop, else the page address. */
export function releaseChannelOf(
  desktop: boolean,
  setting: unknown,
  href: string,
): 'alpha' | 'beta' | null {
  const channel = desktop
    ? typeof setting === 'string'
      ? setting
      : ''
    : href.includes('/alpha/')
      ? 'alpha'
      : href.includes('/beta/')
        ? 'beta'
        : '';
  return channel === 'alpha' || channel === 'beta' ? channel : null;
}

/** A tool of the drawing toolbar: a button that starts something in the plan area. */
export type DrawingTool = Pick<ToolbarEntry, 'id' | 'title' | 'icon' | 'developer' | 'start'>;

/** A choice of a multi-option button of the drawing toolbar. */
interface ToolChoice {
  readonly key: string;
  readonly text: string;
  /** Path data in a 100 x 100 box (stroked). */
  readonly icon: string;
  readonly strokeWidth: number;
  run(): void;
}

/** The touch toggles: a flag in the plan area's option set each. */
export const TOUCH_TOGGLES: readonly { id: string; hint: string }[] = [
  { id: 'multiselect', hint: 'Toggle multiselect for touch devices' },
  { id: 'disableSnapping', hint: 'Place freely, ignoring snap points.' },
  { id: 'angleConstraint', hint: 'Constrain what is dragged to fixed angles.' },
  { id: 'disableLinking', hint: 'Do not link elements that are dropped together.' },
];

function declared(settings: SettingsRegistry, id: string): boolean {
  return settings.options.has(id);
}
function booleanSetting(settings: SettingsRegistry, id: string, fallback: boolean): boolean {
  return declared(settings, id) && settings.options.get(id)!.type === 'BOOLEAN'
    ? settings.getBooleanValue(id)
    : fallback;
}

export interface FrameOptions {
  /** Stores the settings after the user changed a panel state. */
  saveSettings?: () => Promise<void>;
  /** What renaming needs of the platform and the account; the App's platform when absent. */
  rename?: RenameServices;
  /** The tools of the drawing toolbar beyond the colours. */
  tools?: readonly DrawingTool[];
  /** True while riding full screen: window resizes leave the panels alone. */
  ridingFullScreen?: () => boolean;
  /** The desktop shell runs the page (the release tag reads the setting). */
  desktop?: boolean;
}

/** The frame's controls, made once per window by `installFrame`. */
export class Frame {
  readonly drawingToolbar: Panel;
  readonly leftHandle: IconButton;
  readonly rightHandle: IconButton;
  readonly overlay: Panel;
  readonly viewButtons = new Map<ViewModeName, IconButton>();
  readonly touchToggles: Panel;
  readonly cycle: LeftToolbarCycle;
  /** What the panels show now (after the window's width had its say). */
  shown: PanelLayout;
  private touchShown = false;
  /** The stored panel states last seen, to tell a change made elsewhere. */
  private storedSeen = '';
  private readonly settings: SettingsRegistry;
  /** Each gives one control of the frame its texts in the language in force. */
  private readonly textUpdates: (() => void)[] = [];
  /** The editor mode whose help the status bar shows, if any. */
  private helpMode: string | null = null;
  private work: Pick<MeshOpStatus, 'active' | 'queued'> = { active: 0, queued: 0 };

  constructor(
    readonly app: App,
    private readonly options: FrameOptions = {},
  ) {
    this.settings = app.settings;
    const stored = this.stored();
    this.shown = stored;
    this.storedSeen = JSON.stringify(stored);
    this.cycle = new LeftToolbarCycle(stored.left);

    this.drawingToolbar = this.buildDrawingToolbar(options.tools ?? []);
    app.leftPanel.addElement(this.drawingToolbar);
    this.leftHandle = addClass(new IconButton(FRAME_ICONS.chevronLeft), 'expand-handle', 'left');
    this.leftHandle.onClick(() => this.clickLeftHandle());
    app.leftPanel.addElement(this.leftHandle);
    this.rightHandle = addClass(new IconButton(FRAME_ICONS.chevronRight), 'expand-handle', 'right');
    this.rightHandle.onClick(() => this.clickRightHandle());
    app.rightPanel.addElement(this.rightHandle);

    this.overlay = this.buildOverlay(options.desktop ?? false);
    app.editor.getElement().appendChild(this.overlay.getElement());
    app.viewModeListeners.push((mode) => this.showViewMode(mode));
    this.showViewMode(app.editor.viewMode);

    this.touchToggles = this.buildTouchToggles();
    // Shown only with "optimizeForTouch".
    this.touchToggles.hide();
    app.toolbarRow.addElement(this.touchToggles);
    this.showTouchToggles();

    this.wireStatus();
    // A change of language gives the controls their new tooltips and texts; the page's own
    // translation that follows leaves the icon-only controls as they are.
    currentTranslationService().addLanguageListener(() => this.retranslate());
  }

  /**
   * The frame's tooltips and texts in the language in force, as a frame made now would show
   * them: the controls stay where and as they are.
   */
  retranslate(): void {
    for (const update of this.textUpdates) update();
    this.showHandleHints();
    this.app.statusBar.retranslate();
    if (this.helpMode !== null) this.app.statusBar.showModeHelp(this.modeHelpOf(this.helpMode));
    this.showWork(this.work);
  }

  /** Registers a control's texts and gives them now. */
  private texts(update: () => void): void {
    this.textUpdates.push(update);
    update();
  }

  // ---------------------------------------------------------------- side panels

  /** The panel states the user chose, as stored. */
  stored(): PanelLayout {
    const left = declared(this.settings, LEFT_TOOLBAR_SETTING)
      ? leftToolbarState(this.settings.getIntegerValue(LEFT_TOOLBAR_SETTING))
      : 2;
    return { left, right: booleanSetting(this.settings, RIGHT_PANEL_SETTING, true) };
  }

  windowWidth(): number {
    return this.app.editor.getElement().ownerDocument.defaultView?.innerWidth ?? 1280;
  }

  /** The window has this width: the panels show what the stored states allow. */
  applyLayout(width: number): void {
    if (this.options.ridingFullScreen?.()) return;
    this.show(responsivePanels(width, this.stored()));
  }

  private show(layout: PanelLayout): void {
    this.shown = layout;
    this.cycle.state = layout.left;
    const app = this.app;
    const left = app.leftPanel;
    removeClass(left, 'left-toolbar-hidden', 'left-toolbar-small', 'left-toolbar-big');
    addClass(
      left,
      layout.left === 0
        ? 'left-toolbar-hidden'
        : layout.left === 1
          ? 'left-toolbar-small'
          : 'left-toolbar-big',
    );
    if (layout.left === 2) app.leftTools.show();
    else app.leftTools.hide();
    if (layout.left === 0) this.drawingToolbar.hide();
    else this.drawingToolbar.show();
    this.leftHandle.setIcon(
      this.cycle.next() < layout.left ? FRAME_ICONS.chevronLeft : FRAME_ICONS.chevronRight,
    );
    // The right panel holds the object and train panels; with none of them it stays away.
    const hasContent = app.rightTabs.tabs.length > 0;
    if (layout.right && hasContent) app.rightPanel.show();
    else app.rightPanel.hide();
    toggleClass(app.rightPanel, 'collapsed', !layout.right);
    this.showHandleHints();
    app.resize();
  }

  /** The handles' tooltips say what their next click does. */
  private showHandleHints(): void {
    const hint = this.cycle.hint();
    this.leftHandle.setHint(tr(hint.key, hint.text));
    this.rightHandle.setHint(
      this.shown.right
        ? tr('kolmo/right-panel/collapse-hint', 'Collapse object panel')
        : tr('kolmo/right-panel/show-hint', 'Show object panel'),
    );
  }

  /** Stored states changed elsewhere (the settings dialog's reset or import): the panels follow. */
  settingsChanged(width: number): void {
    const now = JSON.stringify(this.stored());
    if (now === this.storedSeen) return;
    this.storedSeen = now;
    this.applyLayout(width);
  }

  private store(): void {
    this.storedSeen = JSON.stringify(this.stored());
    this.settings.markModified();
    void this.options
      .saveSettings?.()
      .catch((e) => console.warn('The panel state was not saved:', e));
  }

  clickLeftHandle(): LeftToolbarState {
    const state = this.cycle.click();
    if (declared(this.settings, LEFT_TOOLBAR_SETTING))
      this.settings.setIntegerValue(LEFT_TOOLBAR_SETTING, state);
    this.store();
    this.show({ ...this.shown, left: state });
    return state;
  }

  clickRightHandle(): boolean {
    const visible = !this.shown.right;
    if (declared(this.settings, RIGHT_PANEL_SETTING))
      this.settings.setBooleanValue(RIGHT_PANEL_SETTING, visible);
    this.store();
    this.show({ ...this.shown, right: visible });
    return visible;
  }

  // ---------------------------------------------------------------- drawing toolbar

  private buildDrawingToolbar(tools: readonly DrawingTool[]): Panel {
    const app = this.app;
    const stroke = addClass(
      new ColorButton(tr('set-stroke-color', 'Set stroke color'), 'set-stroke-color'),
      'stroke-color-button',
    );
    this.textUpdates.push(() => {
      stroke.title = tr('set-stroke-color', 'Set stroke color');
      stroke.refresh();
    });
    stroke.setColor(app.strokeColor);
    stroke.onChange((c: Color | undefined) => {
      if (c) app.setStrokeColor(c);
    });
    const fill = addClass(
      new ColorButton(tr('set-fill-color', 'Set fill color'), 'set-fill-color'),
      'fill-color-button',
    );
    this.textUpdates.push(() => {
      fill.title = tr('set-fill-color', 'Set fill color');
      fill.refresh();
    });
    fill.setColor(app.fillColor);
    fill.onChange((c: Color | undefined) => {
      if (c) app.setFillColor(c);
    });
    const bar = addClass(new Panel(2, [stroke, fill]), 'vertical-left-toolbar');
    const devel = app.settings.options.has('devel') && app.settings.getBooleanValue('devel');
    for (const tool of tools) {
      if (tool.developer && !devel) continue;
      const button = addClass(new IconButton(tool.icon, undefined, tool.id), 'drawing-tool');
      this.texts(() => button.setHint(tr(tool.id, tool.title)));
      button.onClick(() => tool.start());
      bar.addElement(button);
    }
    // One entry per annotation kind with an icon, each placing an annotation of its kind.
    const kinds = annotationKindTools(devel);
    if (kinds.length > 0) {
      bar.addElement(
        this.multiOptionButton(
          'more-annotation-kinds',
          'More annotation kinds',
          kinds.map((k) => ({
            key: k.key,
            text: k.text,
            icon: k.icon,
            strokeWidth: 3,
            run: () =>
              void addAnnotationOfKind(app, k.kind).catch((e) =>
                console.error('Annotation not added: ' + k.kind, e),
              ),
          })),
        ),
      );
    }
    for (const group of TOOL_GROUPS) {
      const groupTools = insertToolsOfGroup(group.id, devel);
      if (groupTools.length > 0)
        bar.addElement(
          this.multiOptionButton(
            group.i18nKey,
            group.text,
            groupTools.map((t) => this.insertChoice(t)),
          ),
        );
    }
    return bar;
  }

  /** An insert tool as a choice of its group's button. */
  private insertChoice(t: InsertTool): ToolChoice {
    const app = this.app;
    return {
      key: t.key,
      text: t.text,
      icon: t.icon,
      strokeWidth: t.strokeWidth,
      run: () => {
        try {
          activateInsertTool(t, {
            insertElement: (e) => insertEdited(app, e, t.key, t.text),
            runCommand: (id) => void runCommand(keyboardOf(app), id),
          });
        } catch (e) {
          console.error('Insert tool failed: ' + t.key, e);
        }
      },
    };
  }

  /**
   * One button for a list of choices: it runs the chosen one, starting with the first; its side
   * opens the list, where a choice becomes the button's and runs.
   */
  private multiOptionButton(
    key: string,
    title: string,
    choices: readonly ToolChoice[],
  ): IconButton {
    let chosen = choices[0]!;
    const iconOf = (t: ToolChoice) => ({ path: t.icon, style: { strokeWidth: t.strokeWidth } });
    const button = addClass(
      new IconButton(iconOf(chosen), tr(chosen.key, chosen.text), chosen.key),
      'insert-tool-group',
      key.replace(/\//g, '-'),
    );
    button.onClick(() => chosen.run());
    const menu = new PopupMenu();
    withFunctionSelector(button, () => {
      const r = button.getElement().getBoundingClientRect();
      menu.open(
        r.right,
        r.top,
        choices.map((t) => ({
          id: t.key,
          title: t.text,
          icon: iconOf(t),
          translationNamespace: 'app',
          translationKey: t.key,
          action: () => {
            chosen = t;
            button.setIcon(iconOf(t)).setHint(tr(t.key, t.text));
            t.run();
          },
        })),
      );
    });
    this.texts(() => {
      button.setHint(tr(chosen.key, chosen.text));
      setFunctionSelectorTitle(button, tr(key, title), key);
    });
    return button;
  }

  // ---------------------------------------------------------------- view modes

  private buildOverlay(desktop: boolean): Panel {
    const app = this.app;
    const modes: [ViewModeName, string, string, string][] = [
      ['2d', '2d-button', '2D', FRAME_ICONS.view2d],
      ['3d_kolmo', '3d-button', '3D', FRAME_ICONS.view3d],
      ['3d_trackball', '3d-trackball-button', '3D trackball', FRAME_ICONS.trackball],
    ];
    const group = addClass(new Panel(1), 'view-modes');
    for (const [mode, key, text, icon] of modes) {
      const b = addClass(new IconButton(icon, undefined, key), 'view-mode-button', key);
      this.texts(() => b.setHint(tr(key, text)));
      b.setButtonLook(true);
      b.onClick(() => app.setViewMode(mode));
      this.viewButtons.set(mode, b);
      group.addElement(b);
    }
    const row = addClass(new Panel(1, [group]), 'view-mode-button-row');
    const channel = releaseChannelOf(
      desktop,
      this.settings.values.get('updates.releaseChannel') ??
        this.settings.options.get('updates.releaseChannel')?.defaultValue,
      app.editor.getElement().ownerDocument.defaultView?.location.href ?? '',
    );
    if (channel) {
      const tag = addClass(new Label(), 'view-mode-release-tag', channel);
      const info = addClass(new IconButton(FRAME_ICONS.info), 'release-info');
      this.texts(() => {
        tag.setText(
          channel === 'alpha'
            ? tr('alpha-version-tag', 'Alpha version')
            : tr('beta-version-tag', 'Beta version'),
        );
        info.setHint(tr('alpha-beta-info', 'Alpha/Beta info'));
      });
      info.onClick(
        () =>
          void showInfoToast(
            tr(
              'alpha-beta-explanation',
              'Alpha versions are experimental; beta versions are preview releases with fewer known issues.',
            ),
          ),
      );
      row.addElement(tag);
      row.addElement(info);
    }
    return addClass(new Panel(2, [row]), 'view-mode-overlay');
  }

  private showViewMode(mode: ViewModeName): void {
    for (const [m, b] of this.viewButtons) b.setSelected(m === mode);
  }

  // ---------------------------------------------------------------- touch toggles

  private buildTouchToggles(): Panel {
    const panel = addClass(new Panel(1), 'touch-toggles');
    const hints = (): Record<string, string> => ({
      multiselect: tr('touch-toggle/multiselect', 'Toggle multiselect for touch devices'),
      disableSnapping: tr('touch-toggle/disableSnapping', 'Place freely, ignoring snap points.'),
      angleConstraint: tr(
        'touch-toggle/angleConstraint',
        'Constrain what is dragged to fixed angles.',
      ),
      disableLinking: tr(
        'touch-toggle/disableLinking',
        'Do not link elements that are dropped together.',
      ),
    });
    for (const t of TOUCH_TOGGLES) {
      const b = addClass(
        new IconButton(FRAME_ICONS[t.id as keyof typeof FRAME_ICONS] ?? FRAME_ICONS.info),
        'touch-toggle',
        t.id,
      );
      this.texts(() => b.setHint(hints()[t.id] ?? t.hint));
      b.onClick(() => {
        const on = !this.app.editor.toggles.has(t.id);
        if (on) this.app.editor.toggles.add(t.id);
        else this.app.editor.toggles.delete(t.id);
        b.setSelected(on);
      });
      panel.addElement(b);
    }
    return panel;
  }

  /** The toggles show with the setting "optimizeForTouch"; turning it off releases them. */
  showTouchToggles(): void {
    const on = booleanSetting(this.settings, 'optimizeForTouch', false);
    if (on === this.touchShown) return;
    this.touchShown = on;
    if (on) {
      this.touchToggles.show();
      this.app.toolbarRow.show();
      return;
    }
    this.touchToggles.hide();
    for (const t of TOUCH_TOGGLES) this.app.editor.toggles.delete(t.id);
    for (const w of this.touchToggles.elements) if (w instanceof IconButton) w.setSelected(false);
  }

  // ---------------------------------------------------------------- status bar

  private renameServices(): RenameServices {
    const platform = this.app.platform;
    return (
      this.options.rename ?? {
        canRenameLocalFiles: () => platform.canRenameLocalFiles(),
        renameLocalFileIfFree: (from, to) => platform.renameLocalFileIfFree(from, to),
        signedIn: () => false,
      }
    );
  }

  /** Whether the open plan's name can be changed from the status bar. */
  renamable(): boolean {
    return canRenamePlan(this.app.handle.currentAddress(), this.renameServices());
  }

  /** Asks for the new name and renames; a refused name says why and changes nothing. */
  async rename(): Promise<void> {
    const address = this.app.handle.currentAddress();
    const typed = await promptForText(
      tr('kolmo/statusbar/rename/prompt', 'Name of the plan (.zvl)'),
      editablePlanName(address.name),
      tr('kolmo/statusbar/rename/title', 'Rename plan'),
      { validator: isValidPlanName },
    );
    if (typed === undefined) return;
    const outcome = await renamePlan(address, typed, this.renameServices());
    if (!outcome.ok) {
      showErrorToast(renameFailureText(outcome.reason));
      return;
    }
    if (outcome.changed) this.app.setAddress(outcome.address);
  }

  /** Shows the pointer's plan position and the hovered element. */
  hovered(planPoint: Vec3 | null, element: PlacedElement | null): void {
    const bar = this.app.statusBar;
    bar.showPosition(
      planPoint ? formatPosition(planPoint, defaultLengthUnitId(this.settings)) : '',
    );
    bar.showHovered(
      element ? formatHovered(element.id, element instanceof RefExt ? element.refname : null) : '',
    );
  }

  private wireStatus(): void {
    const app = this.app;
    const hooks = app.editor.hooks;
    const bar = app.statusBar;
    bar.onRename = () => void this.rename();
    const refreshName = (): void => bar.showName(app.getFileName(), this.renamable());
    app.addressListeners.push(refreshName);
    refreshName();
    const previousHover = hooks.onHover;
    hooks.onHover = (point, element) => {
      previousHover?.(point, element);
      this.hovered(point, element);
    };
    const previousEntered = hooks.onModeEntered;
    hooks.onModeEntered = (modeId, icon) => {
      previousEntered?.(modeId, icon);
      this.helpMode = modeId;
      bar.showModeHelp(this.modeHelpOf(modeId));
      // These editors show the element's properties in their own panel and record them when left.
      if (OWN_PROPERTY_PANELS.has(modeId)) app.selectionProperties.show([]);
    };
    const previousLeft = hooks.onModeLeft;
    hooks.onModeLeft = (modeId) => {
      previousLeft?.(modeId);
      this.helpMode = null;
      bar.showModeHelp(null);
      if (OWN_PROPERTY_PANELS.has(modeId))
        queueMicrotask(() => app.selectionProperties.show(app.editor.selectedElements()));
    };
  }

  /** An editor mode's help in the language in force. */
  private modeHelpOf(modeId: string): { title: string; text: string } | null {
    const service = currentTranslationService();
    return modeHelp(
      modeId,
      (key) => hasTranslation(service, 'app', key),
      (key) => tr(key),
    );
  }

  /** The mesh jobs' state in the work indicator. */
  showWork(status: Pick<MeshOpStatus, 'active' | 'queued'>): void {
    this.work = { active: status.active, queued: status.queued };
    this.app.statusBar.showWork(workIndicatorText(status.active, status.queued));
  }
}

const frames = new WeakMap<App, Frame>();

export function frameOf(app: App): Frame | undefined {
  return frames.get(app);
}

const installedFrames = new WeakSet<Frame>();

/**
 * The frame's controls of the window, made once: the drawing toolbar beside the plan area among
 * them, which takes its room. Made before the plan area's canvas first takes its size, the
 * canvas is not given a new size (new drawing buffers) once more when the frame is installed.
 */
export function buildFrame(app: App, options: FrameOptions = {}): Frame {
  const existing = frames.get(app);
  if (existing) return existing;
  const frame = new Frame(app, options);
  frames.set(app, frame);
  return frame;
}

/** Builds the frame's controls once per window (or takes those built) and keeps the panels fitted to the window. */
export function installFrame(app: App, options: FrameOptions = {}): Frame {
  const frame = buildFrame(app, options);
  if (installedFrames.has(frame)) return frame;
  installedFrames.add(frame);
  frame.applyLayout(frame.windowWidth());
  installEditingPanels(app, frame);
  app.hooks.planContextMenu ??= planContextMenu;
  const win = app.editor.getElement().ownerDocument.defaultView;
  win?.addEventListener('resize', () => frame.applyLayout(win.innerWidth));
  app.settings.addListener(() => frame.settingsChanged(win?.innerWidth ?? 1280));
  return frame;
}

/** The modes whose own panel holds the edited element's properties while they run. */
const OWN_PROPERTY_PANELS: ReadonlySet<string> = new Set([
  'parametric-element-editor-mode',
  'shape-family-mode',
]);

/** A new parametric element is first edited in its dialog and placed only on "OK"; anything else is placed at once. */
function insertEdited(app: App, element: PlacedElement, key: string, title: string): void {
  if (!(element instanceof ParametricElement)) {
    app.editor.insertElement(element);
    return;
  }
  void newElementDialog(app, element, key, title).then((edited) => {
    if (edited) app.editor.insertElement(edited);
  });
}
