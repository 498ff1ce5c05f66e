// The insert-tool palette: the catalogue of tools through which scenery,
// buildings, building parts and animated objects are placed into the plan.
// Each tool makes an element of a registered type (or a preset of one) or
// runs a command; the frame turns the groups into the Insert menu and the
// palette buttons. Only tools whose element type (or command) exists are
// registered, so the palette never offers a tool that does nothing.

import { PlacedElement, elementTypes, type ElementRegistry, type Element } from '../document/element';
import { ParametricElement } from '../document/parametric';

export type ToolGroupId = 'railway' | 'buildings' | 'parts' | 'scenery';

export interface ToolGroup {
  id: ToolGroupId;
  text: string;
  i18nKey: string;
}

/** The groups of the palette, in the order they are shown. */
export const TOOL_GROUPS: readonly ToolGroup[] = [
  { id: 'railway', text: 'Railway', i18nKey: 'tool-group/railway' },
  { id: 'buildings', text: 'Buildings', i18nKey: 'tool-group/buildings' },
  { id: 'parts', text: 'Building parts', i18nKey: 'tool-group/parts' },
  { id: 'scenery', text: 'Scenery and life', i18nKey: 'tool-group/scenery' },
];

export interface InsertTool {
  group: ToolGroupId;
  /** SVG path data in a 100 x 100 box. */
  icon: string;
  strokeWidth: number;
  text: string;
  /** The i18n key (namespace "app"), also the tool's id. */
  key: string;
  /** The registered ZVL tag the tool creates. */
  type?: string;
  /** Makes a preset element (of `type`, when one is named). */
  factory?: (create: (type: string) => Element) => Element;
  /** A command of the application's command table. */
  command?: string;
  develOnly: boolean;
}

/** What activating a tool needs: where a new element goes and how a command runs. */
export interface InsertToolTarget {
  insertElement(element: PlacedElement): void;
  runCommand(id: string): void;
}

export class InsertToolRegistry {
  private readonly tools = new Map<string, InsertTool>();

  /** Adds a tool (a tool registered again under its key replaces the first in place). */
  register(tool: InsertTool): void {
    this.tools.set(tool.key, tool);
  }
  tool(key: string): InsertTool | undefined {
    return this.tools.get(key);
  }
  all(): InsertTool[] {
    return [...this.tools.values()];
  }
  /** The tools of a group in registration order; developer-only tools only in developer mode. */
  ofGroup(group: string, devel: boolean): InsertTool[] {
    return this.all().filter((t) => t.group === group && (devel || !t.develOnly));
  }
  /** The first tool creating that type. */
  forType(type: string): InsertTool | null {
    return this.all().find((t) => t.type === type) ?? null;
  }
  clear(): void {
    this.tools.clear();
  }
}

/** The palette of the program. */
export const insertTools = new InsertToolRegistry();

export function registerInsertTool(tool: InsertTool): void {
  insertTools.register(tool);
}
export function insertToolsOfGroup(group: string, devel = false): InsertTool[] {
  return insertTools.ofGroup(group, devel);
}
export function insertToolForType(type: string): InsertTool | null {
  return insertTools.forType(type);
}

function withParameter(type: string, name: string, value: string): (create: (type: string) => Element) => Element {
  return (create) => {
    const e = create(type);
    if (e instanceof ParametricElement) e.parameters.setStringParameter(name, value);
    else e.readAttribute(name, value, false);
    return e;
  };
}

// Icon artwork: simple outlines in the 100 x 100 box.
const ICONS = {
  signal: 'M45 95V40M35 40h20V5H35zM45 15a5 5 0 1 0 0.1 0M45 30a5 5 0 1 0 0.1 0',
  pole: 'M50 95V10M20 20h60M30 20l20 15 20-15',
  barrier: 'M15 95V55M10 55h80v10H10zM30 55v10M50 55v10M70 55v10',
  chassis: 'M10 55h80v15H10zM25 80a8 8 0 1 0 0.1 0M75 80a8 8 0 1 0 0.1 0',
  bridge: 'M5 40h90M5 40v45M95 40v45M20 85a30 30 0 0 1 60 0',
  platform: 'M5 60h90v15H5zM10 40h80',
  canopy: 'M10 35h80l-10-15H20zM25 35v55M75 35v55',
  station: 'M10 90V45l40-30 40 30v45zM40 90V65h20v25',
  trainHall: 'M5 90V50a45 40 0 0 1 90 0v40M25 90V60M75 90V60',
  engineShed: 'M10 90V40h80v50M20 90V55h25v35M55 90V55h25v35',
  waterTower: 'M30 15h40v30H30zM35 45l-10 50M65 45l10 50M28 75h44',
  slider: 'M10 50h80M30 35v30M10 35v30M90 35v30',
  building: 'M15 90V30l35-20 35 20v60zM30 45h12v12H30zM58 45h12v12H58z',
  tower: 'M35 90V20h30v70M30 20l20-15 20 15',
  windTurbine: 'M50 95V45M50 45l-35-15M50 45l35-15M50 45V5',
  roundBasin: 'M50 20a30 30 0 1 0 0.1 0M50 35a15 15 0 1 0 0.1 0',
  boxBasin: 'M15 25h70v50H15zM30 40h40v20H30z',
  carousel: 'M50 10v80M15 35h70M20 35l-5 20M80 35l5 20M50 10L15 35M50 10l35 25',
  window: 'M25 15h50v70H25zM50 15v70M25 50h50',
  door: 'M30 90V10h40v80M60 55a3 3 0 1 0 0.1 0',
  blinds: 'M20 15h60v70H20zM20 30h60M20 45h60M20 60h60M20 75h60',
  awning: 'M10 30h80L80 55H20zM20 55v10M80 55v10',
  balcony: 'M10 60h80M15 60v25M85 60v25M10 85h80M35 60v25M55 60v25',
  chimney: 'M40 90V20h20v70M35 20h30M45 15a8 8 0 0 1 15-5',
  stairs: 'M10 90h20V70h20V50h20V30h20',
  ladder: 'M35 5v90M65 5v90M35 20h30M35 40h30M35 60h30M35 80h30',
  seats: 'M15 60h70M20 60v25M80 60v25M15 45h70',
  clock: 'M50 15a35 35 0 1 0 0.1 0M50 25v25l15 10',
  switch: 'M30 30h40v40H30zM50 30V15M40 50h20',
  terrain: 'M5 85l25-40 15 20 20-35 30 55z',
  tree: 'M50 95V65M50 10L20 65h60z',
  lamp: 'M50 95V25M50 25h20M65 25l10 15H55z',
  shape3d: 'M20 35l30-15 30 15v35L50 85 20 70zM20 35l30 15 30-15M50 50v35',
  compass: 'M50 10l12 40-12 40-12-40zM50 10v80M20 50h60',
  walker: 'M50 15a8 8 0 1 0 0.1 0M50 30v30M50 60l-15 30M50 60l15 30M35 45h30',
  camera: 'M15 35h50v35H15zM65 45l20-10v35l-20-10',
  drone: 'M35 45h30v10H35zM15 35h20M65 35h20M25 35v10M75 35v10',
  car: 'M10 65V50l15-15h45l15 15v15zM25 70a7 7 0 1 0 0.1 0M75 70a7 7 0 1 0 0.1 0',
  boat: 'M10 60h80l-15 20H25zM50 60V20l25 35',
  loft: 'M20 80c0-40 60-40 60 0M20 80h60M35 50c0-20 30-20 30 0',
  solarRoof: 'M10 70L40 30h50L60 70zM25 50h50M50 30L35 70',
  glider: 'M5 50h90M45 50l-5 25M70 45l20-15',
  tank: 'M10 60h80v20H10zM25 45h40v15H25zM65 50h25',
  connector: 'M20 50h25M55 50h25M45 35h10v30H45z',
  telescope: 'M45 95V30M55 95V15M35 95h30',
} as const;

type Row = [ToolGroupId, string, string, string | null, keyof typeof ICONS, { devel?: boolean; stroke?: number; command?: string; factory?: InsertTool['factory'] }?];

/** The palette's tools in registration order: group, text, key, element type, icon, options. */
export const INSERT_TOOL_TABLE: readonly Row[] = [
  ['railway', 'Add Signal', 'add-signal', 'ParamSignal', 'signal'],
  ['railway', 'Add Pole', 'add-pole', 'PropPole', 'pole'],
  ['railway', 'Add Barrier', 'add-barrier', 'ParamBarrier', 'barrier'],
  ['railway', 'Add Chassis', 'add-chassis', 'Chassis', 'chassis'],
  ['railway', 'Add Bridge', 'add-bridge', 'ParamBridge', 'bridge'],
  ['railway', 'Add Platform', 'add-platform', 'ParamPlatform', 'platform'],
  ['railway', 'Add Canopy', 'add-canopy', 'ParamCanopy', 'canopy'],
  ['railway', 'Add Station', 'add-station', 'ParamStation', 'station'],
  ['railway', 'Add Train Hall', 'add-train-hall', 'ParamTrainHall', 'trainHall'],
  ['railway', 'Add Engine Shed', 'add-engine-shed', 'ParamEngineShed', 'engineShed'],
  ['railway', 'Add Water Tower', 'add-water-tower', 'ParamWaterTower', 'waterTower'],
  ['railway', 'Add Slider', 'add-slider', 'ParamSlider', 'slider', { devel: true }],
  ['buildings', 'Add Building', 'add-building', 'PropBuilding', 'building'],
  ['buildings', 'Add Tower', 'add-tower', 'ParamTower', 'tower'],
  ['buildings', 'Wind Turbine', 'add-wind-turbine', 'WindTurbine', 'windTurbine'],
  ['buildings', 'Round Bassin', 'new/round-bassin', 'WaterTreatmentBasin', 'roundBasin'],
  ['buildings', 'Box Bassin', 'new/box-bassin', 'WaterTreatmentBasin', 'boxBasin', { factory: withParameter('WaterTreatmentBasin', 'kind', 'box_basin') }],
  ['buildings', 'Add Carousel', 'add-carousel', 'ParamCarousel', 'carousel', { devel: true }],
  ['parts', 'Add Window', 'add-window', 'ParamWindows', 'window'],
  ['parts', 'Add Door', 'add-door', 'ParamDoors', 'door'],
  ['parts', 'Add Blinds', 'add-blinds', 'ParamBlinds', 'blinds'],
  ['parts', 'Add Awning', 'add-awning', 'ParamAwning', 'awning'],
  ['parts', 'Add Balcony', 'add-balcony', 'ParamBalcony', 'balcony'],
  ['parts', 'Add Chimney', 'add-chimney', 'ParamChimney', 'chimney'],
  ['parts', 'Add Stairs', 'add-stairs', 'ParamStairs', 'stairs'],
  ['parts', 'Add Ladder', 'add-ladder', 'ParamLadder', 'ladder'],
  ['parts', 'Add Seats', 'add-seats', 'ParamSeats', 'seats'],
  ['parts', 'Add Clock', 'add-clock', 'Clock', 'clock'],
  ['parts', 'Add Switch', 'add-switch', 'ActionButton', 'switch'],
  ['scenery', 'Add Terrain', 'add-terrain', 'ParametricTerrain', 'terrain', { factory: withParameter('ParametricTerrain', 'surfacePalette', 'alpine') }],
  ['scenery', 'Add Tree', 'add-tree', 'PropTree', 'tree'],
  ['scenery', 'Add Lamp', 'add-lamp', 'Lamp', 'lamp'],
  ['scenery', 'Add 3d Shape', 'add-3d-shape', null, 'shape3d', { command: 'insertPrimitive' }],
  ['scenery', 'Add compass', 'add-compass', 'Compass', 'compass'],
  ['scenery', 'Add Walker', 'add-walker', 'Walker', 'walker'],
  ['scenery', 'Add Camera', 'add-camera', 'Camera', 'camera'],
  ['scenery', 'Add Drone', 'add-drone', 'Drone', 'drone'],
  ['scenery', 'Add Car', 'Car/add', 'Car', 'car'],
  ['scenery', 'Add Boat', 'Boat/add', 'Boat', 'boat'],
  ['scenery', 'Add Body', 'add-loft', 'ParamLoft', 'loft'],
  ['scenery', 'Add Solar Roof', 'add-solar-roof', 'SolarRoofHorizon', 'solarRoof', { devel: true, stroke: 8 }],
  ['scenery', 'Add Glider', 'add-glider', 'Glider', 'glider', { devel: true }],
  ['scenery', 'Add Tank', 'Tank/add', 'Tank', 'tank', { devel: true }],
  ['scenery', 'Add Connector', 'add-connector', 'ParamConnector', 'connector', { devel: true }],
  ['scenery', 'Add Telescopic Stick', 'add-telescopic-stick', 'ParamTelescope', 'telescope', { devel: true }],
];

/** The table's tools as records. */
export function insertToolTable(): InsertTool[] {
  return INSERT_TOOL_TABLE.map(([group, text, key, type, icon, o]) => ({
    group,
    icon: ICONS[icon],
    strokeWidth: o?.stroke ?? 3,
    text,
    key,
    ...(type ? { type } : {}),
    ...(o?.factory ? { factory: o.factory } : {}),
    ...(o?.command ? { command: o.command } : {}),
    develOnly: o?.devel ?? false,
  }));
}

/**
 * Registers the table's tools whose element type the registry can create, or
 * whose command exists; answers the keys of the tools left out. Run at
 * start-up after the element types are installed, and again when more land
 * (a tool already registered keeps its place).
 */
export function registerInsertTools(
  registry: Pick<ElementRegistry, 'factory'> = elementTypes,
  hasCommand: (id: string) => boolean = () => false,
  target: InsertToolRegistry = insertTools,
): string[] {
  const missing: string[] = [];
  for (const tool of insertToolTable()) {
    const available = tool.command ? hasCommand(tool.command) : !!tool.type && !!registry.factory(tool.type);
    if (available) target.register(tool);
    else missing.push(tool.key);
  }
  return missing;
}

/** A new element of the tool (its type, or its preset), or null for a command tool or a type that does not make a placed element. */
export function createToolElement(tool: InsertTool, registry: Pick<ElementRegistry, 'factory'> = elementTypes): PlacedElement | null {
  const create = (type: string): Element => {
    const factory = registry.factory(type);
    if (!factory) throw new Error('Element type not registered: ' + type);
    const e = factory();
    e.type = type;
    return e;
  };
  if (tool.factory) {
    const e = tool.factory(create);
    return e instanceof PlacedElement ? e : null;
  }
  if (!tool.type) return null;
  const e = create(tool.type);
  return e instanceof PlacedElement ? e : null;
}

/**
 * Activates a tool: a new element goes to the editor's insert (it is placed
 * at the view centre and follows the pointer until released); a command tool
 * runs its command.
 */
export function activateInsertTool(tool: InsertTool, target: InsertToolTarget, registry: Pick<ElementRegistry, 'factory'> = elementTypes): void {
  if (tool.command) {
    target.runCommand(tool.command);
    return;
  }
  const e = createToolElement(tool, registry);
  if (!e) throw new Error('The tool ' + tool.key + ' does not make a placed element');
  target.insertElement(e);
}
