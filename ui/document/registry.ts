// The element types of the plan document. Importing this module registers
// them; the other subsystems register their own tags the same way.

import { elementFactory, registerElementType, registeredElementTypes, type ElementFactory } from './element';
import './parameters';
import './layers';
import './plan-elements';
import './legacy-elements';
import './parametric';
import './scene-display';

/** Every tag a plan may hold, with the classes specified across the program. */
export const BUILTIN_ELEMENT_TAGS: readonly string[] = [
  'Properties', 'Layers', 'Lib', 'Module', 'ObjectRepository', 'RepObject', 'PlanProperties', 'Text', 'Pole', 'parameters', 'ProviderSlot', 'LinkRef',
  'Path', 'ConnectorLine', 'Shape', 'Image2d', 'TextRect', 'DimensionLine', 'Guideline', 'Compass', 'Group', 'Ref', 'CsgNode',
  'Texture', 'TriangleMesh', 'SolidMesh', 'SolidPrimitive', 'Rail', 'LSeg', 'CSeg', 'BezSeg', 'Polygon', 'Tri', 'Building', 'BillboardTree',
  'RefExt', 'Profile', 'PropPole', 'ParamSignal', 'TrackAnnotation', 'ParamBarrier', 'Trains', 'Train', 'CarriedVehicle', 'Chassis',
  'ParamAwning', 'ParamBalcony', 'ParamBlinds', 'ParamBoard', 'ParamBridge', 'ParamCanopy', 'ParamCarousel', 'ParamSlider', 'ParamChimney',
  'ParamConnector', 'ParamDoors', 'ParamEngineShed', 'ParamLadder', 'ParamLoft', 'ParamPlatform', 'ParamSeats', 'ParamStairs', 'ParamStation',
  'ParamTelescope', 'ParamTower', 'ParamTrainHall', 'ParamTunnel', 'ParamViaduct', 'ParamVCut', 'ParamWaterTower', 'ParamWindows', 'PropBuilding', 'PropTree',
  'ParametricTerrain', 'ActionButton', 'Clock', 'Lamp', 'Camera', 'WindTurbine', 'SolarRoofHorizon', 'WaterTreatmentBasin', 'Walker', 'Car', 'Boat', 'Tank', 'Drone', 'Glider',
];

/** Tags of the table that no subsystem has registered yet (they read as plain elements). */
export function unregisteredBuiltinTags(): string[] {
  return BUILTIN_ELEMENT_TAGS.filter((t) => !elementFactory(t));
}

/**
 * Registers the document's own element types (done on import) and the
 * factories other subsystems hand in, then the insert tools may register theirs.
 */
export function registerBuiltinElementTypes(extra: Iterable<[string, ElementFactory]> = []): string[] {
  for (const [tag, factory] of extra) registerElementType(tag, factory);
  return registeredElementTypes();
}
