// The track model's part in a document: its element types (segments,
// catalogue pieces, placed track, profiles, the older scenery and the
// track-side equipment), and the plan drawing and 3D body of placed track,
// which live in files that build on placed track; and the policy by which
// the plan view draws plain pieces as copies of shared drawings.

import type { DocumentServices, ElementRegistry } from '../document/element';
import { registerPlanCopyPolicy } from '../editor/plan-copy-policy';
import { buildTrackBody, trackMovingObject, trackPlanDrawingKey, trackSceneBounds, trackSceneObject } from './body';
import { drawConnectorGlyph, drawPlacedTrack } from './drawing';
import { ParamBarrier, ParamSignal, PropPole, TrackAnnotation } from './equipment';
import { BillboardTree, Building, CreatorInfo } from './legacy-scenery';
import { RefExt, trackDrawing, trackScene } from './placed';
import { trackPlanCopies } from './plan-copies';
import { Profile } from './profile';
import { Rail, connectorDrawing } from './rail';
import { BezSeg, CSeg, LSeg, Polygon, Tri } from './segments';

export function installTrack(registry: ElementRegistry, _services: DocumentServices): void {
  registry.register('LSeg', () => new LSeg());
  registry.register('CSeg', () => new CSeg());
  registry.register('BezSeg', () => new BezSeg());
  registry.register('Polygon', () => new Polygon());
  registry.register('Tri', () => new Tri());
  registry.register('Rail', () => new Rail());
  registry.register('Profile', () => new Profile());
  registry.register('RefExt', () => new RefExt());
  registry.register('Building', () => new Building());
  registry.register('CreatorInfo', () => new CreatorInfo());
  registry.register('BillboardTree', () => new BillboardTree());
  registry.register('ParamSignal', () => new ParamSignal());
  registry.register('ParamBarrier', () => new ParamBarrier());
  registry.register('PropPole', () => new PropPole());
  registry.register('TrackAnnotation', () => new TrackAnnotation());
  trackDrawing.draw2d = drawPlacedTrack;
  connectorDrawing.draw2d = drawConnectorGlyph;
  trackScene.bodyParts = buildTrackBody;
  trackScene.sceneObject = trackSceneObject;
  trackScene.movingObject = trackMovingObject;
  trackScene.bounds = trackSceneBounds;
  trackScene.planDrawingKey = trackPlanDrawingKey;
  registerPlanCopyPolicy(trackPlanCopies);
}
