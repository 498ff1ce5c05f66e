// What the insertion controller needs of the plan area: the open plan, the selection, the
// window's colours, the preview on the editor's hints, the view's projection for free
// placement, green markers over newly joined connectors, the open ends of the plan, and one
// scene build for all the steps of one insertion.

import type { EditorKit } from '../../editor/kit';
import { sceneObjectOf } from '../../editor/scene-builder';
import type { VectorEditor } from '../../editor/vector-editor';
import { applyNewTrackDefaults, newTrackDefaultsFrom } from '../../dialogs/rail-display-defaults';
import { Color } from '../../geometry/color';
import { boxRenderMesh } from '../../scene/conversions';
import { RenderGroup, type SceneObject } from '../../scene/scene-object';
import type { InsertionController, InsertionHost } from '../../track/inserting-mode';
import { OpenEndIndex } from '../../track/open-ends';
import { RefExt } from '../../track/placed';
import type { ToolServices } from '../services';

const JOIN_MARKER_MS = 800;
const JOIN_MARKER = new Color(0, 0.75, 0, 1);

function previewObjects(editor: VectorEditor, controller: InsertionController): SceneObject[] {
  const is2d = editor.is2d;
  const out: SceneObject[] = [];
  for (const e of controller.preview) {
    const o = sceneObjectOf(is2d ? e.object2d() : e.sceneObject());
    if (o) out.push(o);
  }
  return out;
}

/** A short-lived green marker over each newly joined connector, lifted along its up vector. */
function showJoinMarkers(editor: VectorEditor, services: ToolServices, links: readonly { a: { eid: string; lid: string } }[]): void {
  const group = new RenderGroup();
  for (const link of links) {
    const e = services.document().model.findElement(link.a.eid);
    const pose = e instanceof RefExt ? e.connectorPose(link.a.lid) : null;
    if (!pose) continue;
    const size = 6;
    const p = pose.position;
    const u = pose.up;
    group.add(
      boxRenderMesh(
        { x: p.x + u.x * size, y: p.y + u.y * size, z: p.z + u.z * size },
        size,
        size,
        size,
        JOIN_MARKER.clone(),
      ),
    );
  }
  if (group.meshes.length === 0) return;
  const below = editor.hintsBelow;
  below.add(group);
  below.update();
  editor.requestRedraw();
  editor.clock.setTimeout(() => {
    below.clear();
    below.update();
    editor.requestRedraw();
  }, JOIN_MARKER_MS);
}

/** Screen pixels within which a free piece snaps to an open end (the setting "snapDistance", else 100). */
export function snapDistanceOf(services: Pick<ToolServices, 'settings'>): number {
  const settings = services.settings;
  return settings.options.has('snapDistance') ? settings.getIntegerValue('snapDistance') : 100;
}

/** The host over the kit's editor; `controller` answers the controller once it is made on it. */
export function insertionHost(kit: EditorKit, services: ToolServices, controller: () => InsertionController): InsertionHost {
  const editor = kit.editor;
  // the open ends of the plan shown, followed from its model's records of change
  let openEnds: OpenEndIndex | null = null;
  return {
    get model() {
      return services.document().model;
    },
    get context() {
      return services.document().context;
    },
    selectedPieces: () => editor.selectedElements().filter((e): e is RefExt => e instanceof RefExt),
    // the selection draws its own decorations: nothing of the plan's scene changes with it
    selectElements: (list) => editor.selectElements(list, true),
    colours: () => {
      const c = services.colours();
      return { line: c.stroke.clone(), fill: c.fill.clone() };
    },
    previewChanged: () => {
      // The preview sits on the hints, so moving it redraws nothing of the plan.
      const hints = editor.hints;
      hints.clear();
      for (const o of previewObjects(editor, controller())) hints.add(o);
      hints.update();
      editor.requestRedraw();
    },
    placementView: () => ({
      project: (p) => editor.toScreen(p),
      sightDirection: (p) => {
        if (editor.is2d) return { x: 0, y: 0, z: -1 };
        const eye = editor.viewCamera()?.cameraPose().position;
        return eye ? { x: p.x - eye.x, y: p.y - eye.y, z: p.z - eye.z } : { x: 0, y: 0, z: -1 };
      },
    }),
    reportLinks: (links) => showJoinMarkers(editor, services, links),
    applyNewTrackDisplay: (e) => applyNewTrackDefaults(e, newTrackDefaultsFrom(services.newTrackDefaults.get())),
    snapDistance: () => snapDistanceOf(services),
    openEnds: () => {
      const model = services.document().model;
      if (openEnds?.model !== model) {
        openEnds?.detach();
        openEnds = new OpenEndIndex(model);
      }
      return openEnds;
    },
    // Adding the piece, joining it and selecting it each rebuild the plan's scene; held, it is built once.
    batch: (steps) => {
      const hold = editor.holdSceneBuilds();
      try {
        return steps();
      } finally {
        hold.release();
      }
    },
  };
}
