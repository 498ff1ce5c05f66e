// The application's keyboard commands: file, view and tool commands of the main window. The
// keyboard manager matches keys and modes; this table gives it the commands, and
// `registerTools` their handlers.

import type { CommandHandler, ShortcutDefinition } from '../editor/keyboard';

export type { ShortcutDefinition };

const NAV = 'navigation';
const INS = 'inserting_rails';

function row(id: string, mode: string | undefined, keys: readonly string[], description: string, flags: { held?: boolean; developer?: boolean } = {}): ShortcutDefinition {
  return { id, ...(mode ? { mode } : {}), keys, description, ...flags };
}
const held = { held: true };
const developer = { developer: true };

/** The frame's command table, in registration order. */
export const KeyBindings: readonly ShortcutDefinition[] = [
  row('escape', undefined, ['Escape'], 'Cancel current operation'),
  row('settings', undefined, ['mod+,'], 'Open settings'),
  row('saveCurrent', undefined, ['mod+s'], 'Save'),
  row('savePlanAs', undefined, ['mod+shift+s'], 'Save as'),
  row('loadPlan', undefined, ['mod+o'], 'Open plan'),
  row('print', undefined, ['mod+p'], 'Print'),
  row('set-layer', NAV, ['l'], 'Move selection to layer'),
  row('addNewRail', NAV, ['a'], 'Add new rail'),
  row('startPolyline', NAV, ['k'], 'Draw polyline'),
  row('startCircle', NAV, ['c'], 'Draw circle'),
  row('toggle2d3d', NAV, ['v'], 'Switch between 2D and 3D'),
  row('layers-tool', undefined, ['shift+l'], 'Show layer tool'),
  row('environment-tool', undefined, ['shift+e'], 'Show environment tool'),
  row('selectModules', NAV, ['m'], 'Select track libraries'),
  row('findTrack', NAV, ['mod+f'], 'Find a track by its number'),
  row('openModuleEditor', NAV, ['shift+m'], 'Open module editor'),
  row('copy', NAV, ['mod+c'], 'Copy selection'),
  row('cut', NAV, ['mod+x'], 'Cut selection'),
  row('paste', NAV, ['mod+v'], 'Paste'),
  row('cockpitSpeedUp', NAV, ['arrowup'], 'Drive or walk forward', held),
  row('cockpitSpeedDown', NAV, ['arrowdown'], 'Drive or walk backward', held),
  row('cockpitTurnLeft', NAV, ['arrowleft'], 'Steer left', held),
  row('cockpitTurnRight', NAV, ['arrowright'], 'Steer right', held),
  row('cockpitLiftUp', NAV, ['e'], 'Climb', held),
  row('cockpitLiftDown', NAV, ['q'], 'Descend', held),
  row('cockpitLookUp', NAV, ['pageup'], 'Look up', held),
  row('cockpitLookDown', NAV, ['pagedown'], 'Look down', held),
  row('cockpitRun', NAV, ['shift'], 'Run or full throttle', held),
  row('toggleNextSwitchableInCockpit', NAV, ['space'], 'Switch next turnout ahead'),
  row('respawnRidden', NAV, ['b'], 'Put what you ride back to its start'),
  row('boardRidden', NAV, ['enter'], 'Board the vehicle you stand beside, or step out'),
  row('mirrorHorizontal', NAV, [], 'Mirror horizontally'),
  row('mirrorVertical', NAV, [], 'Mirror vertically'),
  row('rideCamera', NAV, [], 'Look through a train or walker'),
  row('followCamera', NAV, [], 'Follow a train or walker from outside'),
  row('csg_subtract', NAV, ['-'], 'Subtract solids or paths'),
  row('csg_subtract_keep', NAV, ['alt+-'], 'Subtract solids or paths, keep originals'),
  row('csg_union', NAV, ['+', 'shift++'], 'Merge solids or paths'),
  row('csg_union_keep', NAV, ['alt++', 'alt+shift++'], 'Merge solids or paths, keep originals'),
  row('csg_intersect', NAV, ['/', 'shift+/'], 'Intersect solids or paths'),
  row('csg_intersect_keep', NAV, ['alt+/', 'alt+shift+/'], 'Intersect solids or paths, keep originals'),
  row('install', NAV, ['shift+i'], 'Install into host'),
  row('switchTargetConnector', INS, ['a'], 'Switch target connector'),
  row('switchDockingConnector', INS, ['s'], 'Switch docking connector'),
  row('nextOfType', INS, ['w'], 'Next rail of this type'),
  row('prevOfType', INS, ['q'], 'Previous rail of this type'),
  row('selectTypeStraight', INS, ['1'], 'Choose straight track'),
  row('selectTypeCurve', INS, ['2'], 'Choose curved track'),
  row('selectTypeSwitch', INS, ['3'], 'Choose turnout'),
  row('selectTypeCrossing', INS, ['4'], 'Choose crossing'),
  row('selectTypeCrossingSwitch', INS, ['5'], 'Choose crossing with turnout'),
  row('selectTypeFlex', INS, ['6'], 'Choose flex track'),
  row('selectTypeTransition', INS, ['7'], 'Choose transition track'),
  row('selectTypeSpecial', INS, ['8'], 'Choose special element'),
  row('confirmInsertion', INS, ['enter'], 'Confirm insertion'),
  row('switchDragConnector', 'dragging_elements', ['s'], 'Switch docking connector'),
  row('about', undefined, [], 'About Kolmo'),
  row('newTree', undefined, [], 'Insert tree'),
  row('newTrackAnnotation', undefined, [], 'Insert track annotation'),
  row('refreshTrackAnnotations', undefined, [], 'Refresh track annotations'),
  row('newTable', undefined, [], 'Insert table'),
  row('newBuilding', undefined, [], 'Insert building'),
  row('newBridge', undefined, [], 'Insert bridge'),
  row('insertObjectRepository', undefined, [], 'Insert object from repository'),
  row('setWorkPlane', undefined, [], 'Set work plane'),
  row('showInventory', undefined, [], 'Show inventory'),
  row('showRenderstats', undefined, [], 'Show renderer statistics'),
  row('showDisplayOverrides', undefined, [], 'Show rail display settings'),
  row('insertPrimitive', undefined, [], 'Insert primitive solid'),
  row('setAllSpawnsHere', NAV, [], 'Store everything as it is now as the start'),
  row('model-inspector', NAV, ['mod+i'], 'Open model inspector', developer),
  row('testimport', NAV, ['shift+g'], 'Test 3DS import', developer),
  row('sceneDebugger', NAV, ['d'], 'Open scene debugger', developer),
  row('raytracer', NAV, ['x'], 'Open ray tracer', developer),
  row('softwareRenderer', NAV, ['shift+x'], 'Open software renderer', developer),
];

/** The modes whose commands the keyboard manager hands to the active editor mode. */
export const FORWARDED_MODES: readonly string[] = [INS, 'dragging_elements'];

/** The i18n key of a command's description (namespace "app"). */
export function shortcutDescriptionKey(definition: { id: string; mode?: string }): string {
  return 'settings-dialog/' + (definition.mode ?? '*') + '.' + definition.id;
}

/** The handlers by command id (held commands get true on press and false on release). */
export type ShortcutHandlers = Readonly<Record<string, CommandHandler | undefined>>;

/**
 * The rows that are registered: those with a handler and those of the modes that act on their
 * own commands; a command with nothing behind it would only be a dead entry in the shortcut
 * list.
 */
export function registeredBindings(handlers: ShortcutHandlers, forwardedModes: readonly string[] = FORWARDED_MODES, table: readonly ShortcutDefinition[] = KeyBindings): ShortcutDefinition[] {
  return table.filter((d) => handlers[d.id] !== undefined || (d.mode !== undefined && forwardedModes.includes(d.mode)));
}
