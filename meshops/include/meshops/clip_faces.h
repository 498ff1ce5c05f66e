// Face clipping: the surface of one operand cut against the closed surface
// of the other, keeping the pieces on the required side of it.
#pragma once

#include <cstdint>
#include <vector>

#include "meshops/cache.h"
#include "meshops/clip.h"
#include "meshops/mesh.h"

namespace meshops::clip {

// Working storage one thread reuses from polygon to polygon.
struct ClipScratch {
  std::vector<std::uint32_t> candidates;
  std::vector<Fragment> pieces;  // the pieces of one split
};

// Faces of the clipped operand from this many faces x cutter triangles on
// run on the pool (given at least two faces); the result is the serial one.
inline constexpr std::size_t kParallelClipWork = 4096;

// The pieces of the mesh's faces (leaving out the triangles in skip) that
// lie inside the cutter (keep_inside) or outside it, as triangles in face
// order; turned around when the options ask for it.
std::vector<Fragment> clip_to_fragments(const cache::TriangleCache& cutter, const Mesh& mesh, bool keep_inside,
                                        const ClipOptions& options, const IndexSet* skip_triangles);

// Cuts one convex planar polygon at the cutter's triangles (but those in
// skip_cutter) and appends the surviving pieces to out as triangles.
void clip_triangle_into(const cache::TriangleCache& cutter, const Fragment& polygon, bool keep_inside,
                        const ClipOptions& options, const IndexSet* skip_cutter, ClipScratch& scratch,
                        std::vector<Fragment>& out);

}  // namespace meshops::clip
