// The menu bar of a plan window (File, Edit, Insert, View, Tools, Help and, on macOS, the
// application menu) as a tree of menu entries, and the dispatch of a chosen entry. No DOM here:
// what an entry does comes from the `MenuContext`, and an entry whose feature this window does
// not have is left out rather than shown as something that does nothing.

import { findMenuEntry, isSeparator, translateMenuTitles, type MenuEntry } from '../toolkit/menu';
import type { OperatingSystem } from '../storage/platform';

/** The keyboard commands as the menus use them. */
export interface MenuCommands {
  /** Whether a command of that id does something in this window. */
  has(id: string): boolean;
  run(id: string): void;
  /** The shortcut shown beside an entry ("" when the command has none). */
  shortcut(id: string): string;
}

/** The edit commands of the focused component (undo, redo, copy, cut, paste, delete, selectAll). */
export interface MenuEditCommands {
  canRun(command: EditMenuCommand): boolean;
  run(command: EditMenuCommand): void;
}
export type EditMenuCommand = 'undo' | 'redo' | 'copy' | 'cut' | 'paste' | 'delete' | 'selectAll';

/** The file operations behind the File menu. */
export interface MenuFileOperations {
  newPlan(): void;
  open(): void;
  save(): void;
  saveAs(): void;
  /** Import of files into the plan; null while there is none. */
  importFiles: (() => void) | null;
  /** The print flow; null while there is none. */
  print: (() => void) | null;
}

/** A check entry bound to a boolean setting. */
export interface MenuSettingToggle {
  isOn(): boolean;
  toggle(): void;
}

/** A plain action of a later part; absent while that part does not exist. */
export type MenuAction = (() => void) | null | undefined;

export interface MenuContext {
  system: OperatingSystem;
  devel: boolean;
  commands: MenuCommands;
  edit: MenuEditCommands;
  files: MenuFileOperations;
  /** Closes this window (through the close protocol). */
  closeWindow(): void;
  /** The selection, for the enabled tests of the Edit menu. */
  selectionCount(): number;
  /** Whether the selection is exactly one catalogue track piece. */
  oneCataloguePiece?(): boolean;
  /** The boolean settings of the View menu's check entries; a missing one leaves its entry out. */
  setting(id: string): MenuSettingToggle | null;
  /** Entries of later parts (account, publishing, exports, help, backups). */
  later?: Partial<LaterMenuActions>;
  /** The insert-tool groups of the palette. */
  insertGroups?: readonly MenuInsertGroup[];
}

export interface LaterMenuActions {
  examplePlans: MenuAction;
  planGallery: MenuAction;
  planProperties: MenuAction;
  exportHpgl: MenuAction;
  exportDxf: MenuAction;
  exportSvg: MenuAction;
  exportGltf: MenuAction;
  exportStl: MenuAction;
  export3mf: MenuAction;
  exportPdf: MenuAction;
  exportVersion4: MenuAction;
  copyImage: MenuAction;
  selectAllOfType: MenuAction;
  manual: MenuAction;
  resetTutorials: MenuAction;
  feedback: MenuAction;
  openSourceLicenses: MenuAction;
  softwareBillOfMaterials: MenuAction;
  localBackups: MenuAction;
  allLocalBackups: MenuAction;
}

export interface MenuInsertTool {
  id: string;
  title: string;
  icon?: MenuEntry['icon'];
  develOnly?: boolean;
  /** Null for a tool that neither creates an element nor runs a command. */
  action: MenuAction;
}
export interface MenuInsertGroup {
  key: string;
  title: string;
  tools: readonly MenuInsertTool[];
}

const SEPARATOR = '-';

function separator(): MenuEntry {
  return { id: SEPARATOR, title: SEPARATOR };
}

/** An entry translated under "app", "menu" + "/" + key. */
function entry(id: string, key: string, title: string, more: Partial<MenuEntry> = {}): MenuEntry {
  return { id, title, translationNamespace: 'app', translationPrefix: 'menu', translationKey: key, ...more };
}

function submenu(id: string, key: string, title: string, children: (MenuEntry | null)[]): MenuEntry {
  return entry(id, key, title, { children: children.filter((c): c is MenuEntry => c !== null) });
}

/** An entry that runs a keyboard command, present only where the command does something. */
function commandEntry(ctx: MenuContext, id: string, key: string, title: string, more: Partial<MenuEntry> = {}): MenuEntry | null {
  if (!ctx.commands.has(id)) return null;
  const shortcut = ctx.commands.shortcut(id);
  return entry(id, key, title, { action: () => ctx.commands.run(id), ...(shortcut ? { shortcut } : {}), ...more });
}

/** An entry of a later part, present only when that part gave its action. */
function laterEntry(ctx: MenuContext, which: keyof LaterMenuActions, id: string, key: string, title: string, more: Partial<MenuEntry> = {}): MenuEntry | null {
  const action = ctx.later?.[which];
  if (!action) return null;
  return entry(id, key, title, { action: () => action(), ...more });
}

function buildFileMenu(ctx: MenuContext): MenuEntry {
  const f = ctx.files;
  const shortcut = (id: string) => {
    const s = ctx.commands.shortcut(id);
    return s ? { shortcut: s } : {};
  };
  const exportMenu = submenu('file-export', 'file-export', 'Export', [
    laterEntry(ctx, 'exportHpgl', 'file-export-hpgl', 'file-export-hpgl', 'HPGL…'),
    laterEntry(ctx, 'exportDxf', 'file-export-dxf', 'file-export-dxf', 'DXF…'),
    laterEntry(ctx, 'exportSvg', 'file-export-svg', 'file-export-svg', 'SVG…'),
    laterEntry(ctx, 'exportGltf', 'file-export-gltf', 'file-export-gltf', 'glTF…'),
    laterEntry(ctx, 'exportStl', 'file-export-stl', 'file-export-stl', 'STL…'),
    laterEntry(ctx, 'export3mf', 'file-export-3mf', 'file-export-3mf', '3MF…'),
    laterEntry(ctx, 'exportPdf', 'file-export-pdf', 'file-export-pdf', 'PDF…'),
    laterEntry(ctx, 'exportVersion4', 'file-export-version4', 'file-export-version4', 'Version 4…'),
  ]);
  return submenu('file', 'file', 'File', [
    entry('file-new-plan', 'file-new-plan', 'New Plan', { action: () => f.newPlan() }),
    laterEntry(ctx, 'examplePlans', 'file-example-plans', 'file-example-plans', 'Example Plans…'),
    laterEntry(ctx, 'planGallery', 'file-plan-gallery', 'file-plan-gallery', 'Online Plan Gallery…'),
    entry('file-open-plan', 'file-open-plan', 'Open…', { action: () => f.open(), ...shortcut('loadPlan') }),
    entry('file-save', 'file-save', 'Save', { action: () => f.save(), ...shortcut('saveCurrent') }),
    entry('file-download-plan', 'file-download-plan', 'Save As…', { action: () => f.saveAs(), ...shortcut('savePlanAs') }),
    // The account's entries (sign-in, server files, publishing) come with the account client.
    separator(),
    laterEntry(ctx, 'planProperties', 'file-plan-properties', 'file-plan-properties', 'Plan Properties…'),
    f.importFiles ? entry('file-import', 'file-import', 'Import…', { action: f.importFiles }) : null,
    f.print ? entry('file-print', 'file-print', 'Print…', { action: f.print, ...shortcut('print') }) : null,
    exportMenu.children!.length > 0 ? exportMenu : null,
  ]);
}

function buildEditMenu(ctx: MenuContext): MenuEntry {
  const routed = (command: EditMenuCommand, key: string, title: string): MenuEntry => {
    const s = ctx.commands.shortcut(command);
    return entry(command, key, title, {
      action: () => ctx.edit.run(command),
      enabled: () => ctx.edit.canRun(command),
      ...(s ? { shortcut: s } : {}),
    });
  };
  const some = () => ctx.selectionCount() > 0;
  return submenu('edit', 'edit', 'Edit', [
    routed('undo', 'edit-undo', 'Undo'),
    routed('redo', 'edit-redo', 'Redo'),
    separator(),
    commandEntry(ctx, 'group', 'edit-group', 'Group', { enabled: () => ctx.selectionCount() > 1 }),
    commandEntry(ctx, 'ungroup', 'edit-ungroup', 'Ungroup', { enabled: some }),
    commandEntry(ctx, 'takeOut', 'edit-take-out', 'Take out'),
    separator(),
    commandEntry(ctx, 'duplicate', 'edit-duplicate', 'Duplicate', { enabled: some }),
    commandEntry(ctx, 'mirrorHorizontal', 'edit-mirror-horizontal', 'Mirror horizontally'),
    commandEntry(ctx, 'mirrorVertical', 'edit-mirror-vertical', 'Mirror vertically'),
    routed('copy', 'edit-copy', 'Copy'),
    routed('cut', 'edit-cut', 'Cut'),
    routed('paste', 'edit-paste', 'Paste'),
    routed('delete', 'edit-delete', 'Delete'),
    separator(),
    routed('selectAll', 'edit-select-all', 'Select all'),
    laterEntry(ctx, 'selectAllOfType', 'selectAllOfType', 'edit-select-all-of-type', 'Select all of type', { enabled: () => ctx.oneCataloguePiece?.() === true }),
    separator(),
    commandEntry(ctx, 'set-layer', 'edit-set-layer', 'Set Layer…', { enabled: some }),
    commandEntry(ctx, 'setWorkPlane', 'edit-set-workplane', 'Edit Workplane…'),
  ]);
}

function buildInsertMenu(ctx: MenuContext): MenuEntry {
  const groups: MenuEntry[] = [];
  for (const g of ctx.insertGroups ?? []) {
    const tools = g.tools
      .filter((t) => t.action && (!t.develOnly || ctx.devel))
      .map((t) => {
        const action = t.action!;
        return { id: t.id, title: t.title + '…', ...(t.icon ? { icon: t.icon } : {}), action: () => action() } as MenuEntry;
      });
    // The group's own key, as the palette translates it.
    if (tools.length > 0) groups.push({ id: g.key, title: g.title, translationNamespace: 'app', translationKey: g.key, children: tools });
  }
  return submenu('insert', 'insert', 'Insert', [
    commandEntry(ctx, 'newTable', 'insert-table', 'Table…'),
    commandEntry(ctx, 'newTrackAnnotation', 'insert-annotation', 'Track annotation…'),
    commandEntry(ctx, 'insertObjectRepository', 'insert-object-repository', 'Object repository…'),
    ...groups,
  ]);
}

function settingCheck(ctx: MenuContext, id: string, key: string, title: string, setting: string): MenuEntry | null {
  const toggle = ctx.setting(setting);
  if (!toggle) return null;
  return entry(id, key, title, { isChecked: () => toggle.isOn(), action: () => toggle.toggle() });
}

function buildViewMenu(ctx: MenuContext): MenuEntry {
  return submenu('view', 'view', 'View', [
    commandEntry(ctx, 'selectModules', 'open-module-selection-menu-entry', 'Module selection…', { hint: 'Open the module selection' }),
    commandEntry(ctx, 'showInventory', 'view-inventory-menu-entry', 'Inventory…', { hint: 'Open inventory dialog' }),
    commandEntry(ctx, 'showDisplayOverrides', 'display-overrides-menu-entry', 'Display overrides…', { hint: 'Open display override dialog' }),
    ctx.devel ? commandEntry(ctx, 'showRenderstats', 'view-renderer-stats-menu-entry', 'Renderer stats…', { hint: 'Open render stats dialog' }) : null,
    separator(),
    settingCheck(ctx, 'view-rulers', 'view-rulers-menu-entry', 'Rulers in 2D', 'showRulersIn2d'),
    settingCheck(ctx, 'view-scrollbars', 'view-scrollbars-menu-entry', 'Scrollbars in 2D', 'showScrollbarsIn2d'),
  ]);
}

function buildToolsMenu(ctx: MenuContext): MenuEntry {
  return submenu('tools', 'tools', 'Tools', [
    commandEntry(ctx, 'layers-tool', 'open-layer-tool-menu-entry', 'Layer tool…', { hint: 'Open the layer tool' }),
    commandEntry(ctx, 'environment-tool', 'open-environment-tool-menu-entry', 'Environment…', { hint: 'Sky, light, sun position and location' }),
    commandEntry(ctx, 'refreshTrackAnnotations', 'refresh-track-annotations-menu-entry', 'Track annotations…', {
      hint: 'Review and refresh the track annotations of this plan',
    }),
    commandEntry(ctx, 'openModuleEditor', 'open-module-editor-menu-entry', 'Module editor…', { hint: 'Open the module editor' }),
  ]);
}

function buildHelpMenu(ctx: MenuContext): MenuEntry {
  return submenu('help', 'help', 'Help', [
    laterEntry(ctx, 'manual', 'manual', 'manual', 'Manual'),
    laterEntry(ctx, 'resetTutorials', 'reset-tutorials', 'reset-tutorials', 'Reset tutorials'),
    laterEntry(ctx, 'feedback', 'feedback', 'feedback', 'Feedback…', { hint: 'Opens a dialog for sending feedback' }),
    laterEntry(ctx, 'openSourceLicenses', 'open-source-licenses', 'open-source-licenses', 'Open Source Licenses'),
    laterEntry(ctx, 'softwareBillOfMaterials', 'software-bill-of-materials', 'software-bill-of-materials', 'Software Bill of Materials (SBOM)'),
    separator(),
    laterEntry(ctx, 'localBackups', 'file-local-backups', 'file-local-backups', 'Versions of This Plan…'),
    laterEntry(ctx, 'allLocalBackups', 'file-all-local-backups', 'file-all-local-backups', 'All Backed-Up Plans…'),
  ]);
}

/** The menu bar before the adjustments of the operating system. */
export function buildMenuBar(ctx: MenuContext): MenuEntry[] {
  const appMenu = submenu('kolmo', 'kolmo', '', [
    commandEntry(ctx, 'about', 'about-menu-entry', 'About…'),
    commandEntry(ctx, 'settings', 'settings-entry', 'Settings…'),
  ]);
  return [appMenu, buildFileMenu(ctx), buildEditMenu(ctx), buildInsertMenu(ctx), buildViewMenu(ctx), buildToolsMenu(ctx), buildHelpMenu(ctx)];
}

/** Appends a group to a menu, with a separator before it when the menu has entries already. */
function appendGroup(menu: MenuEntry, group: readonly MenuEntry[]): void {
  if (group.length === 0) return;
  const list = (menu.children ??= []);
  if (list.length > 0) list.push(separator());
  list.push(...group);
}

function topMenu(entries: MenuEntry[], id: string, key: string, title: string, before?: string): MenuEntry {
  let menu = entries.find((e) => e.id === id);
  if (!menu) {
    menu = entry(id, key, title, { children: [] });
    const at = before ? entries.findIndex((e) => e.id === before) : -1;
    if (at >= 0) entries.splice(at, 0, menu);
    else entries.push(menu);
  }
  return menu;
}

/**
 * The menu bar as this operating system shows it: without macOS the application menu is
 * dissolved (Settings to Edit on Linux, to Tools elsewhere; About to Help; the rest to Tools)
 * and File ends with Exit; on macOS the application menu gets the system's entries and File
 * ends with the system's Close Window.
 */
export function adjustForSystem(entries: MenuEntry[], ctx: Pick<MenuContext, 'system' | 'closeWindow'> & { quit?: () => void }): MenuEntry[] {
  const at = entries.findIndex((e) => e.id === 'kolmo');
  const appMenu = at >= 0 ? entries[at]! : null;
  const appEntries = appMenu?.children?.filter((e) => !isSeparator(e)) ?? [];
  const file = entries.find((e) => e.id === 'file');
  if (ctx.system !== 'macos') {
    if (at >= 0) entries.splice(at, 1);
    const settings = appEntries.filter((e) => e.id === 'settings');
    const about = appEntries.filter((e) => e.id === 'about');
    const rest = appEntries.filter((e) => e.id !== 'settings' && e.id !== 'about');
    if (settings.length > 0) {
      const target = ctx.system === 'linux' ? topMenu(entries, 'edit', 'edit', 'Edit') : topMenu(entries, 'tools', 'tools', 'Tools', 'help');
      appendGroup(target, settings);
    }
    if (about.length > 0) appendGroup(topMenu(entries, 'help', 'help', 'Help'), about);
    if (rest.length > 0) appendGroup(topMenu(entries, 'tools', 'tools', 'Tools', 'help'), rest);
    if (file && !findMenuEntry(entries, 'exitApplication')) {
      appendGroup(file, [
        entry('file-exit', 'file-exit', 'Exit', { shortcut: ctx.system === 'linux' ? 'ctrl+q' : 'alt+f4', action: () => ctx.closeWindow() }),
      ]);
    }
  } else if (appMenu) {
    appMenu.title = 'Kolmo';
    delete appMenu.translationKey;
    const own = appEntries.filter((e) => e.id === 'about' || e.id === 'settings');
    const rest = appEntries.filter((e) => e.id !== 'about' && e.id !== 'settings');
    const predefined = (name: string): MenuEntry => ({ id: 'predefined-' + name, title: '', predefinedItem: name });
    appMenu.children = [
      ...own,
      separator(),
      predefined('Services'),
      separator(),
      predefined('Hide'),
      predefined('HideOthers'),
      predefined('ShowAll'),
      separator(),
      entry('app-quit', 'app-quit', 'Quit Kolmo', { shortcut: 'meta+q', action: () => ctx.quit?.() }),
    ];
    if (rest.length > 0) appendGroup(topMenu(entries, 'tools', 'tools', 'Tools', 'help'), rest);
    if (file) appendGroup(file, [{ id: 'predefined-CloseWindow', title: '', predefinedItem: 'CloseWindow' }]);
  }
  normalizeSeparators(entries);
  return entries;
}

/**
 * No separator first, last or twice in a row, in every menu; nested submenus left without
 * entries go (the top-level menus stay, as the frame of the bar).
 */
export function normalizeSeparators(entries: MenuEntry[], top = true): void {
  for (const e of entries) if (e.children) normalizeSeparators(e.children, false);
  const kept: MenuEntry[] = [];
  for (const e of entries) {
    if (!top && e.children && e.children.length === 0 && !e.action) continue;
    if (isSeparator(e) && (kept.length === 0 || isSeparator(kept[kept.length - 1]!))) continue;
    kept.push(e);
  }
  while (kept.length > 0 && isSeparator(kept[kept.length - 1]!)) kept.pop();
  entries.splice(0, entries.length, ...kept);
}

/** The window's current menu tree (also the page's global "kolmoMenu"). */
export class MenuState {
  entries: MenuEntry[] = [];
  constructor(
    private readonly log: Pick<Console, 'log' | 'error'> = console,
    private readonly global: Record<string, unknown> | null = null,
  ) {}

  set(entries: MenuEntry[]): void {
    this.entries = entries;
    if (this.global) this.global.kolmoMenu = entries;
  }

  /**
   * Runs the action of the entry with that id in the current tree (depth first). An action
   * that throws or rejects is logged with the id; answers whether an action was started.
   */
  handleClick(id: string): boolean {
    if (this.entries.length === 0) {
      this.log.log('[Menu] menu entries not found');
      return false;
    }
    const e = findMenuEntry(this.entries, id);
    if (!e?.action) return false;
    try {
      const result = (e.action as (id: string) => unknown)(id);
      if (result && typeof (result as Promise<unknown>).then === 'function') {
        (result as Promise<unknown>).then(undefined, (err) => this.log.error('Menu action failed:', id, err));
      }
    } catch (err) {
      this.log.error('Menu action failed:', id, err);
    }
    return true;
  }
}

/** Builds, adjusts and translates the tree, with "Copy Image" after Edit › Copy. */
export function composeMenus(ctx: MenuContext): MenuEntry[] {
  const entries = buildMenuBar(ctx);
  const copyImage = laterEntry(ctx, 'copyImage', 'copy-image', 'copy-image-context-menu', 'Copy Image', { enabled: () => ctx.selectionCount() > 0 });
  if (copyImage) {
    const edit = entries.find((e) => e.id === 'edit')?.children;
    const at = edit?.findIndex((e) => e.id === 'copy') ?? -1;
    if (edit && at >= 0) edit.splice(at + 1, 0, copyImage);
  }
  adjustForSystem(entries, ctx);
  translateMenuTitles(entries);
  return entries;
}

/** The ids of a tree, submenus as [id, [...children]]: a compact picture of its shape. */
export type MenuShape = (string | [string, MenuShape])[];
export function menuShape(entries: readonly MenuEntry[]): MenuShape {
  return entries.map((e) => (e.children ? [e.id, menuShape(e.children)] : e.id));
}
