// Placed track as 3D exports write it: the piece's swept body (bed, sleepers, rails and
// conductors along its routes, at their heights) with its markings, as the 3D scene builds a
// piece shown in 3D, whatever the plan view shows of it. The flat bands of the plan drawing lie
// at the height of the routes without rails and say nothing to a 3D viewer or a printer.

import type { Matrix4 } from '../geometry/matrix';
import { TriMesh, appendMesh } from '../mesh/trimesh';
import { trackSceneContent } from '../track/body';
import { railDisplayOf, type RefExt } from '../track/placed';

/** The piece's 3D body placed by a transform (its own frame for the identity); empty when it is not resolved. */
export function trackBodyMesh(e: RefExt, transform: Matrix4): TriMesh {
  const content = trackSceneContent(e, { ...railDisplayOf(e), real3d: true }, null, transform);
  const out = new TriMesh();
  for (const part of content.meshes) appendMesh(out, part);
  for (const mark of content.markings) if (mark.mesh) appendMesh(out, mark.mesh);
  return out;
}
