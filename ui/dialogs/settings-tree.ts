// The application's settings: the group tree the settings dialog lists, every
// setting the program declares (type, default, limits, flags), the graphics
// quality presets and the small readers other subsystems use.
// Pure logic: nothing here touches the page.

import { paperSizes } from '../foundation/paper';
import {
  addSubGroup,
  getSelectValue,
  notifySettingsChanged,
  registerGroup,
  SettingGroup,
  SettingOption,
  setSelectValue,
  type SelectChoice,
  type SettingsRegistry,
  type SettingType,
  type SettingValue,
} from '../foundation/settings';

/** A choice of a SINGLESELECT setting; the description is searched and shown as its tooltip. */
export interface SettingChoice extends SelectChoice {
  description?: string;
}

// Groups --------------------------------------------------------------------------

export interface SettingsGroupDecl {
  id: string;
  label: string;
  description?: string;
  parent?: string;
  advanced?: boolean;
}

/** The group tree in the order the dialog lists it; children follow their parent. */
export const SETTINGS_GROUPS: readonly SettingsGroupDecl[] = [
  { id: 'general', label: 'General', description: 'General application settings' },
  {
    id: 'tutorials-help',
    label: 'Tutorials & help',
    description: 'Help, tutorials and external links',
    parent: 'general',
  },
  {
    id: 'externalLinks',
    label: 'External Links',
    description: 'Preferences for external and affiliate links',
    parent: 'general',
  },
  { id: 'appearance', label: 'Appearance & Workspace' },
  { id: 'color-dialog', label: 'Color Selector', parent: 'appearance' },
  {
    id: 'quick-pick',
    label: 'Quick-pick bar',
    description: 'Settings for the Kolmo quick-pick bar',
    parent: 'appearance',
  },
  { id: 'interaction', label: 'Input & Interaction' },
  { id: 'snapping', label: 'Snapping', parent: 'interaction' },
  { id: 'interaction-advanced', label: 'Advanced Input', parent: 'interaction', advanced: true },
  { id: 'editing', label: 'Editing' },
  { id: 'editing-advanced', label: 'Advanced Editing', parent: 'editing', advanced: true },
  {
    id: 'kolmo-defaults',
    label: 'Kolmo Defaults',
    description: 'Defaults applied to new track elements',
    parent: 'editing',
  },
  { id: 'rendering', label: 'Rendering' },
  { id: 'rendering-advanced', label: 'Advanced Rendering', parent: 'rendering', advanced: true },
  { id: 'clipboard', label: 'Clipboard', advanced: true },
  { id: 'export', label: 'Export', advanced: true },
  { id: 'print', label: 'Printing' },
  { id: 'module-editor', label: 'Module Editor Settings', advanced: true },
  {
    id: 'updates',
    label: 'Updates',
    description: 'Application update preferences',
    advanced: true,
  },
  {
    id: 'developer',
    label: 'Developer',
    description: 'Developer and debug options',
    advanced: true,
  },
  { id: 'trains', label: 'Trains', description: 'Train-related settings' },
  {
    id: 'keyboard',
    label: 'Keyboard Shortcuts',
    description: 'Configure keyboard shortcuts',
    advanced: true,
  },
  { id: 'inventory', label: 'Inventory', description: 'Settings for the inventory dialog' },
  {
    id: 'inventory-print',
    label: 'On printout',
    description: 'Settings controlling what appears on inventory printouts',
    parent: 'inventory',
  },
  { id: 'other', label: 'Other', description: 'Other settings' },
];

/** The group that collects listed settings without a (declared) group. */
export const OTHER_GROUP = 'other';
/** The group of the keyboard shortcuts; its children are "keyboard." plus an editor mode. */
export const KEYBOARD_GROUP = 'keyboard';

/** Registers the group tree; groups that exist already keep their declaration. */
export function declareSettingsGroups(registry: SettingsRegistry): void {
  for (const g of SETTINGS_GROUPS) {
    if (registry.groups.has(g.id)) continue;
    const group = new SettingGroup(
      g.id,
      g.label,
      g.description ?? '',
      g.advanced === true,
      false,
      'app',
    );
    const parent = g.parent ? registry.groups.get(g.parent) : undefined;
    if (parent) addSubGroup(parent, group);
    registerGroup(registry, group);
  }
}

/** The position of a top-level group in the dialog: the table's order, others before "Other". */
export function groupOrder(id: string): number {
  if (id === OTHER_GROUP) return Number.MAX_SAFE_INTEGER;
  const i = SETTINGS_GROUPS.findIndex((g) => g.id === id && !g.parent);
  return i >= 0 ? i : SETTINGS_GROUPS.length;
}

// Declarations --------------------------------------------------------------------

export interface SettingDecl {
  id: string;
  type: SettingType;
  group?: string;
  label?: string;
  description?: string;
  default?: SettingValue;
  min?: number;
  max?: number;
  quantityKind?: string;
  displayUnit?: string;
  options?: SettingChoice[];
  /** H hidden, A advanced, D development-only, S site scope. */
  flags?: string;
}

function option(d: SettingDecl): SettingOption {
  const o = new SettingOption(d.type, d.id)
    .withGroup(d.group)
    .withLabel(d.label)
    .withDescription(d.description)
    .withDefault(d.default)
    .setTranslationNamespace('app');
  if (d.options) o.setOptions(d.options.map((c) => ({ ...c })));
  if (d.quantityKind) o.setQuantityKind(d.quantityKind, d.displayUnit);
  o.min = d.min;
  o.max = d.max;
  const flags = d.flags ?? '';
  if (flags.includes('H')) o.setHidden();
  if (flags.includes('A')) o.setAdvanced();
  if (flags.includes('D')) o.withDevelOnly();
  if (flags.includes('S')) o.withScope('site');
  return o;
}

/** Declares each setting unless its id is declared already (the first declaration wins). */
export function declareSettingsTable(
  registry: SettingsRegistry,
  table: readonly SettingDecl[],
): void {
  for (const d of table) registry.register(option(d));
}

const choices = (...pairs: [string, string][]): SettingChoice[] =>
  pairs.map(([id, label]) => ({ id, label }));
const sameLabels = (...ids: string[]): SettingChoice[] => ids.map((id) => ({ id, label: id }));

function bool(
  id: string,
  group: string | undefined,
  def: boolean,
  label?: string,
  flags?: string,
  description?: string,
): SettingDecl {
  return { id, type: 'BOOLEAN', group, default: def, label, flags, description };
}
function select(
  id: string,
  group: string | undefined,
  def: string,
  options: SettingChoice[],
  label: string,
  flags?: string,
): SettingDecl {
  return { id, type: 'SINGLESELECT', group, default: def, options, label, flags };
}
function text(
  id: string,
  group: string | undefined,
  def: string | undefined,
  label?: string,
  flags?: string,
): SettingDecl {
  return { id, type: 'STRING', group, default: def, label, flags };
}
function int(
  id: string,
  group: string | undefined,
  def: number,
  min: number | undefined,
  max: number | undefined,
  label?: string,
  flags?: string,
): SettingDecl {
  return { id, type: 'INTEGER', group, default: def, min, max, label, flags };
}
function quantity(
  id: string,
  group: string | undefined,
  def: number,
  min: number | undefined,
  max: number | undefined,
  kind: string,
  unit: string,
  label: string,
): SettingDecl {
  return {
    id,
    type: 'FLOAT',
    group,
    default: def,
    min,
    max,
    quantityKind: kind,
    displayUnit: unit,
    label,
  };
}

/** The interface languages with their own names. */
export const languageNames: Readonly<Record<string, string>> = {
  en: 'English',
  de: 'Deutsch',
  es: 'Español',
  fr: 'Français',
  it: 'Italiano',
  zh: '中文',
};

const SHADOW_SIZES = ['256', '512', '1024', '2048', '4096', '8192', '16384'].map((s) => ({
  id: s,
  label: `${s}x${s}`,
}));

/** General settings of the application (declared with the developer settings at start-up). */
export const GENERAL_SETTINGS: readonly SettingDecl[] = [
  select(
    'language',
    'general',
    'de',
    Object.entries(languageNames).map(([id, label]) => ({ id, label })),
    'Language',
    'S',
  ),
  quantity(
    'toastDuration',
    'general',
    5,
    0.01,
    undefined,
    'time',
    's',
    'Duration for showing toasts',
  ),
  select(
    'theme',
    'general',
    'system',
    choices(['system', 'System'], ['light', 'Light'], ['dark', 'Dark']),
    'Theme',
    'S',
  ),
  bool('optimizeForTouch', 'general', false, 'Optimize UI for touch.'),
  select(
    'defaultLengthUnit',
    'general',
    'mm',
    sameLabels('mm', 'cm', 'in', 'ft', 'yd', 'm'),
    'Unit for length and distance',
  ),
  bool('openModuleDialogAtStart', 'general', true, 'Open module selection dialog on new plan.'),
  select(
    'loadInNewTabBehavior',
    'general',
    'ask-if-modified',
    choices(
      ['always', 'Always'],
      ['if-modified', 'If modified'],
      ['ask-if-modified', 'Ask if modified'],
    ),
    'Load in new tab',
  ),
  text('examplePlansFolder', 'general', '', undefined, 'H'),
  bool('disableAllTrainings', 'tutorials-help', false, 'Disable all tutorials'),
  bool('externalLinks.confirmExternal', 'externalLinks', true, 'Confirm external links'),
  bool('externalLinks.confirmAffiliate', 'externalLinks', true, 'Confirm affiliate links'),
  bool('externalLinks.showExternal', 'externalLinks', true, 'Show external links'),
  bool('externalLinks.showAffiliate', 'externalLinks', true, 'Show affiliate links'),
];

/** The developer settings and the switch of development mode. */
export const DEVELOPER_SETTINGS: readonly SettingDecl[] = [
  bool(
    'showInputOverlay',
    'developer',
    false,
    'Show Input Overlay',
    undefined,
    'Shows keyboard, mouse, and touch input on screen. Useful for recording tutorials.',
  ),
  bool('recordEditJournal', 'developer', false, 'Record edit journal'),
  bool('allowSystemDataDelete', 'developer', false, 'Allow deleting protected app data', 'AS'),
  bool('devel', undefined, false, 'Development Mode', 'H'),
];

/** The settings of the plan editor: appearance, input, snapping, editing, rendering, clipboard, export. */
export const EDITOR_SETTINGS: readonly SettingDecl[] = [
  select(
    'menu_density',
    'general',
    'sparse',
    choices(['dense', 'Dense'], ['sparse', 'Sparse']),
    'Menu density',
    'S',
  ),
  select(
    'presenceSharing',
    'general',
    'all',
    choices(['all', 'Cursor and selection'], ['selection', 'Selection only'], ['none', 'Nothing']),
    'Show others in a shared session',
  ),
  bool('presenceShareDriving', 'general', true, 'Share what you drive in a shared session'),

  select(
    'handleSize',
    'appearance',
    'auto',
    choices(
      ['auto', 'Automatic (follows the touch setting)'],
      ['normal', 'Normal'],
      ['large', 'Large'],
      ['larger', 'Larger'],
    ),
    'Handle size',
  ),
  bool('blinkingTextCursor', 'appearance', true, 'Blinking text cursor'),
  bool('showRulersIn2d', 'appearance', true, 'Show rulers in 2d.'),
  bool('showScrollbarsIn2d', 'appearance', true, 'Show scrollbars in 2d'),
  text('environmentOpenSections', 'appearance', 'time,sun', 'Expanded environment sections', 'H'),
  bool('environmentAdvanced', 'appearance', false, 'Show all environment settings', 'H'),
  bool('showGrid', 'appearance', false, 'Show a grid in 2d.'),
  bool('keep2dGridIn3d', 'appearance', false, 'Keep grid in 3d.'),
  bool('showElementNames', 'appearance', false, 'Always show the name field'),
  int('leftToolbarState', 'appearance', 2, 0, 2, undefined, 'H'),
  bool('rightToolbarVisible', 'appearance', true, undefined, 'H'),
  bool('showQuickPickBar', 'quick-pick', true, 'Display the quick pick bar'),
  bool(
    'quickPickBarVerticalScroll',
    'quick-pick',
    true,
    'Enable vertical scroll for quick pick bar',
  ),
  bool('quickPickBarDragScroll', 'quick-pick', false, 'Enable drag scroll for quick pick bar'),
  bool('colorDialogShowUserPalette', 'color-dialog', true, 'Show your own palette'),
  bool('colorDialogShowUsedColors', 'color-dialog', true, 'Show used colors'),
  bool('colorDialogShowWebPalette', 'color-dialog', true, 'Show web palette'),
  bool('colorDialogShowCustomColor', 'color-dialog', true, 'Show custom color'),

  bool('zoomOnScroll', 'interaction', true, 'Zoom on scroll-wheel in 2d'),
  quantity(
    'doubleClickTimeout',
    'interaction',
    0.5,
    0.001,
    10,
    'time',
    'ms',
    'Timeout for doubleclicks',
  ),
  quantity(
    'longPressTimeout',
    'interaction',
    0.8,
    0.001,
    10,
    'time',
    'ms',
    'Duration for long press',
  ),
  bool(
    'selectConnectedElementsOnDoubleClick',
    'interaction',
    true,
    'Select connected elements on double-click',
  ),
  bool('enableLongPress', 'interaction', true, 'Long press opens context menu.'),
  select(
    'ridingSticks',
    'interaction',
    'auto',
    choices(['auto', 'On touch devices'], ['on', 'Always'], ['off', 'Never']),
    'On-screen sticks for driving',
  ),
  select(
    'flyingImpact',
    'interaction',
    'bump',
    choices(['bump', 'Bump and carry on'], ['fatal', 'Crash, until put back']),
    'Flying into something.',
  ),
  select(
    'flyingStyle',
    'interaction',
    'plane',
    choices(
      ['plane', 'Like a plane: banks into turns'],
      ['drone', 'Like a drone: right stick rolls (mode 2)'],
    ),
    'Flying controls.',
  ),
  int('snapDistance', 'snapping', 100, 1, undefined, 'Snap distance (in Pixel)'),
  bool('snapGrid', 'snapping', true, 'Snap to grid lines'),
  bool('snapGuideline', 'snapping', true, 'Snap to guide lines'),
  bool('snapPoi', 'snapping', true, 'Snap to special points'),
  bool('snapGround', 'snapping', true, 'Snap to the ground below'),
  bool('snapDirection', 'snapping', true, 'Snap to direction'),
  bool('snapObjectAlignment', 'snapping', true, 'Align to other objects', 'D'),
  bool('snapEqualDistance', 'snapping', true, 'Snap to equal distances', 'D'),
  bool('highlightSnapPoints', 'snapping', true, 'Highlight snap points on selection'),
  quantity('panningTimeout', 'interaction-advanced', 0.1, 0.01, 1, 'time', 'ms', 'Panning timeout'),
  quantity(
    'heightDraggingPrecisionM',
    'interaction-advanced',
    0.0005,
    0,
    undefined,
    'length',
    'mm',
    'Precision for dragging height of path',
  ),

  bool('modelScaleLengths', 'editing', true, 'Model scale for lengths and sizes'),
  bool('placeOnSurface', 'editing', true, 'Place objects on the surface, not in it'),
  select(
    'csgStoreCache',
    'editing-advanced',
    'time',
    choices(
      ['time', 'Only what is slow to rebuild'],
      ['none', 'No cache'],
      ['top', 'Top-level only'],
      ['all', 'All nodes'],
    ),
    'CSG cache storage',
  ),
  bool('cloudSaveStoreCache', 'editing-advanced', false, 'Store meshes in server files'),
  text(
    'kolmo.new-element.display-options',
    'kolmo-defaults',
    undefined,
    'Default display for new track elements',
    'H',
  ),

  bool('render2dDirectionalLight', 'rendering', false, '2d directional light'),
  bool('render2dDirectionalShadow', 'rendering', false, '2d directional shadow'),
  bool('render3dDirectionalLight', 'rendering', true, '3d directional light'),
  bool('render3dDirectionalShadow', 'rendering', true, '3d directional shadow'),
  select(
    'render3dDynamicLights',
    'rendering',
    '4',
    [{ id: '0', label: 'Off' }, ...sameLabels('1', '2', '4', '8')],
    '3d lamps and headlights',
  ),
  bool('render3dDynamicLightShadow', 'rendering', true, '3d lamp and headlight shadow'),
  select(
    'renderer2dKind',
    'rendering',
    'auto-2d',
    choices(
      ['auto-2d', 'Auto (WebGPU → WebGL → Software 2D)'],
      ['webgpu', 'WebGPU'],
      ['webgl', 'WebGL'],
      ['canvas-wireframe', 'Canvas Wireframe'],
      ['software-2d', 'Software 2D'],
    ),
    '2D Renderer',
  ),
  select(
    'renderer3dKind',
    'rendering',
    'auto-3d',
    choices(
      ['auto-3d', 'Auto (WebGPU → WebGL → Software 3D)'],
      ['webgpu', 'WebGPU'],
      ['webgl', 'WebGL'],
      ['software-3d', 'Software 3D'],
    ),
    '3D Renderer',
  ),
  select(
    'kolmo.graphicsQuality',
    'rendering',
    'high',
    choices(['low', 'Low'], ['medium', 'Medium'], ['high', 'High'], ['custom', 'Custom']),
    'Graphics quality',
  ),
  bool('render2dPainterOrder', 'rendering-advanced', true, '2d painter order (slow)'),
  bool(
    'render2dSlowObjectAabbCulling',
    'rendering-advanced',
    true,
    '2d object culling in slow mode',
  ),
  bool('render3dText', 'rendering-advanced', false, '3d text (experimental)', 'D'),
  select(
    'renderShadowDirectionalMain',
    'rendering-advanced',
    '2048',
    SHADOW_SIZES,
    'Directional shadow map size (main editor)',
  ),
  select(
    'renderShadowDirectionalSecondary',
    'rendering-advanced',
    '2048',
    SHADOW_SIZES,
    'Directional shadow map size (other editors)',
  ),
  select(
    'renderShadowPointMain',
    'rendering-advanced',
    '512',
    SHADOW_SIZES,
    'Point shadow map size (main editor)',
  ),
  select(
    'renderShadowPointSecondary',
    'rendering-advanced',
    '512',
    SHADOW_SIZES,
    'Point shadow map size (other editors)',
  ),

  bool('clipboardCopySvg', 'clipboard', false, 'Copy SVG to Clipboard'),
  bool('clipboardCopyPng', 'clipboard', true, 'Copy PNG to Clipboard'),
  int('clipboardCopyMaxWidth', 'clipboard', 1920, 128, 7680, 'Maximum width for PNG copy'),
  int('clipboardCopyMaxHeight', 'clipboard', 1080, 128, 4320, 'Maximum height for PNG copy'),
  int('svgExportPrecision', 'export', 5, 0, 10, 'SVG export precision', 'H'),
  bool('svgExportAbsoluteCoords', 'export', false, 'SVG export absolute coordinates', 'H'),
  bool('svgExportBakeTransform', 'export', false, 'SVG export bake in transform', 'H'),
  bool('gltfExportBinary', 'export', false, 'glTF export as binary .glb', 'H'),
  bool('printImagesJpeg', 'export', true, 'Pictures in prints and PDFs as JPEG', 'H'),
  bool('printImagesDownsample', 'export', true, 'Pictures in prints and PDFs at 300 dpi', 'H'),
];

/**
 * The settings of printing, trains, the module editor, updates, the inventory, and those
 * without a group: each belongs to a subsystem of its own, declared here with its keys and
 * defaults so that the dialog lists them and stored values read back before that subsystem runs.
 */
export const FEATURE_SETTINGS: readonly SettingDecl[] = [
  select(
    'printPageFormat',
    'print',
    'A4',
    sameLabels(...paperSizes.keys(), 'custom'),
    'Page format.',
  ),
  select(
    'printPageOrientation',
    'print',
    'portrait',
    choices(['portrait', 'Portrait'], ['landscape', 'Landscape']),
    'Page orientation.',
  ),
  quantity('printPageWidth', 'print', 0.21, 0.01, undefined, 'length', 'mm', 'Page width'),
  quantity('printPageHeight', 'print', 0.297, 0.01, undefined, 'length', 'mm', 'Page height'),
  quantity('printMarginTop', 'print', 0.015, 0, undefined, 'length', 'mm', 'Margin top'),
  quantity('printMarginLeft', 'print', 0.015, 0, undefined, 'length', 'mm', 'Margin left'),
  quantity('printMarginRight', 'print', 0.015, 0, undefined, 'length', 'mm', 'Margin right'),
  quantity('printMarginBottom', 'print', 0.015, 0, undefined, 'length', 'mm', 'Margin bottom'),

  bool('kolmo.crashFire', 'trains', true, 'Fire after a derailment'),
  bool('kolmo.cockpitBar', 'trains', true, 'Driving bar in the cab'),
  select(
    'kolmo.vehicleDetail',
    'trains',
    'automatic',
    choices(
      ['automatic', 'Automatic'],
      ['detailed', 'Always detailed'],
      ['simple', 'Always simple'],
    ),
    'Vehicle detail',
  ),
  bool('kolmo.speedDisplayModel', 'trains', false, 'Speed display mode'),
  bool('moduleEditorDiffSkipUnchangedLines', 'module-editor', true, 'Skip unchanged lines in diff'),
  bool('moduleEditorDiffShowPrefixes', 'module-editor', true, 'Show +/- prefixes in diff'),
  bool('moduleEditorDiffInlineDiff', 'module-editor', true, 'Show inline diff'),
  bool('checkForUpdatesAtStartup', 'updates', true, 'Check for updates at startup'),
  select(
    'updates.releaseChannel',
    'updates',
    'stable',
    choices(['stable', 'Stable'], ['beta', 'Beta'], ['alpha', 'Alpha']),
    'Release channel',
  ),
  text('updates.ignoredUpdate', 'updates', '', 'Ignored update timestamp'),
  bool('ShowUnused', 'inventory', false, 'Show unused available items'),
  bool('ShowPrice', 'inventory', true, 'Show price'),
  bool('PrintDate', 'inventory-print', false, 'Print date'),
  bool('PrintTime', 'inventory-print', false, 'Include time'),
  bool('PrintFilename', 'inventory-print', false, 'Print filename'),
  bool('PrintSignatureKolmo5', 'inventory-print', false, 'Printed with Kolmo 5'),

  select(
    'kolmo.printInfoBox',
    undefined,
    'bottom-right',
    choices(
      ['off', 'Off'],
      ['top-left', 'Top left'],
      ['top-right', 'Top right'],
      ['bottom-left', 'Bottom left'],
      ['bottom-right', 'Bottom right'],
    ),
    'Info box on printouts',
  ),
  bool('kolmo.autoRefreshAnnotations', undefined, true, 'Auto-refresh annotations', 'D'),
  bool('adminSettings', undefined, false, 'Advanced Settings', 'H'),
  { id: 'settingsOpenGroups', type: 'STRINGLIST', default: ['__all__'], flags: 'H' },
  bool('transformAnchorExpanded', undefined, false, undefined, 'H'),
  { id: 'seenTeachings', type: 'STRINGLIST', flags: 'H' },
  bool('show-discontinued-modules', undefined, false, undefined, 'H'),
  bool('show-discontinued-elements', undefined, false, undefined, 'H'),
  bool('show-only-own-modules', undefined, false, undefined, 'H'),
  bool('show-only-own-modules-in-editor', undefined, false, undefined, 'H'),
  { id: 'favorite-colors', type: 'STRINGLIST', flags: 'S', label: 'Favourite colours' },
  { id: 'favourite-modules', type: 'MULTISELECT', label: 'Favourite track modules' },
  {
    id: 'defaultPlanScale',
    type: 'FLOAT',
    group: 'editor',
    default: 87,
    min: 1,
    max: 1000,
    flags: 'H',
    label: 'Scale of new plans',
  },
];

/** The general and developer settings (the start-up's first declarations). */
export function declareGeneralSettings(registry: SettingsRegistry): void {
  declareSettingsGroups(registry);
  declareSettingsTable(registry, GENERAL_SETTINGS);
  declareSettingsTable(registry, DEVELOPER_SETTINGS);
}

/** The plan editor's settings and the three general settings of shared sessions and menus. */
export function declareEditorSettings(registry: SettingsRegistry): void {
  declareSettingsGroups(registry);
  declareSettingsTable(registry, EDITOR_SETTINGS);
}

/** The settings of the subsystems that are declared with the application object. */
export function declareFeatureSettings(registry: SettingsRegistry): void {
  declareSettingsGroups(registry);
  declareSettingsTable(registry, FEATURE_SETTINGS);
}

/** Every setting of the program with its group tree. */
export function declareAllSettings(registry: SettingsRegistry): void {
  declareGeneralSettings(registry);
  declareEditorSettings(registry);
  declareFeatureSettings(registry);
}

// Readers -------------------------------------------------------------------------

export type GraphicsQuality = 'low' | 'medium' | 'high' | 'custom';
export type VehicleDetail = 'automatic' | 'detailed' | 'simple';

function rawSelect(registry: SettingsRegistry, id: string): string | undefined {
  return registry.options.get(id)?.type === 'SINGLESELECT'
    ? getSelectValue(registry, id)
    : undefined;
}

/** The graphics quality in force; any other value reads as "high". */
export function graphicsQuality(registry: SettingsRegistry): GraphicsQuality {
  const v = rawSelect(registry, 'kolmo.graphicsQuality');
  return v === 'low' || v === 'medium' || v === 'high' || v === 'custom' ? v : 'high';
}

/** The vehicle detail in force; any other value reads as "automatic". */
export function vehicleDetailLevel(registry: SettingsRegistry): VehicleDetail {
  const v = rawSelect(registry, 'kolmo.vehicleDetail');
  return v === 'detailed' || v === 'simple' ? v : 'automatic';
}

/** Whether the driving bar shows in the cab (on unless switched off). */
export function cockpitBarEnabled(registry: SettingsRegistry): boolean {
  return registry.options.get('kolmo.cockpitBar')?.type === 'BOOLEAN'
    ? registry.getBooleanValue('kolmo.cockpitBar')
    : true;
}

// Graphics quality presets ----------------------------------------------------------

interface QualityPreset {
  render3dDirectionalShadow: boolean;
  render3dDynamicLights: string;
  render3dDynamicLightShadow: boolean;
  renderShadowDirectionalMain: string;
  'kolmo.vehicleDetail': string;
}

export const GRAPHICS_PRESETS: Readonly<Record<'low' | 'medium' | 'high', QualityPreset>> = {
  low: {
    render3dDirectionalShadow: false,
    render3dDynamicLights: '1',
    render3dDynamicLightShadow: false,
    renderShadowDirectionalMain: '1024',
    'kolmo.vehicleDetail': 'simple',
  },
  medium: {
    render3dDirectionalShadow: true,
    render3dDynamicLights: '2',
    render3dDynamicLightShadow: false,
    renderShadowDirectionalMain: '2048',
    'kolmo.vehicleDetail': 'automatic',
  },
  high: {
    render3dDirectionalShadow: true,
    render3dDynamicLights: '4',
    render3dDynamicLightShadow: true,
    renderShadowDirectionalMain: '2048',
    'kolmo.vehicleDetail': 'automatic',
  },
};

function presetOf(quality: GraphicsQuality): QualityPreset | undefined {
  return quality === 'custom' ? undefined : GRAPHICS_PRESETS[quality];
}

function presetValue(
  registry: SettingsRegistry,
  id: keyof QualityPreset,
): SettingValue | undefined {
  const o = registry.options.get(id);
  if (!o) return undefined;
  return o.type === 'BOOLEAN' ? registry.getBooleanValue(id) : getSelectValue(registry, id);
}

function writePresetValue(
  registry: SettingsRegistry,
  id: keyof QualityPreset,
  value: SettingValue,
): void {
  const o = registry.options.get(id);
  if (!o) return;
  if (o.type === 'BOOLEAN') registry.setBooleanValue(id, value as boolean);
  else setSelectValue(registry, id, value as string);
}

/**
 * Keeps the five detail settings in line with the graphics quality: choosing a preset writes
 * them, changing one of them away from the preset makes the quality "custom". Answers the
 * listener, already added to the registry.
 */
export function installGraphicsQualityPresets(registry: SettingsRegistry): () => void {
  // the quality in force now counts as applied, so stored detail settings survive start-up
  let applied: GraphicsQuality = graphicsQuality(registry);
  const listener = (): void => {
    const quality = graphicsQuality(registry);
    const preset = presetOf(quality);
    if (!preset) {
      applied = quality;
      return;
    }
    const ids = Object.keys(preset) as (keyof QualityPreset)[];
    if (quality !== applied) {
      applied = quality;
      for (const id of ids) writePresetValue(registry, id, preset[id]);
      notifySettingsChanged(registry);
      return;
    }
    if (ids.some((id) => registry.options.has(id) && presetValue(registry, id) !== preset[id])) {
      applied = 'custom';
      setSelectValue(registry, 'kolmo.graphicsQuality', 'custom');
    }
  };
  registry.addListener(listener);
  return listener;
}
