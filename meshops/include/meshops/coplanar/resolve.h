// Coplanar resolution of a two-operand boolean step: the faces both operands
// have on their shared planes are rebuilt in each plane's 2D frame through
// the labelled arrangement, instead of being clipped against each other.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "meshops/cache.h"
#include "meshops/clip.h"
#include "meshops/coplanar/attributes.h"
#include "meshops/coplanar/planes.h"
#include "meshops/coplanar/projection.h"
#include "meshops/mesh.h"

namespace meshops::coplanar_resolve {

// One side of the resolution. cache is the inside-test structure of the
// other side's mesh; clip the options this side's ordinary clipping uses.
struct CoplanarOperand {
  const Mesh* mesh = nullptr;
  const cache::TriangleCache* cache = nullptr;
  const clip::ClipOptions* clip = nullptr;
  bool keep_inside = false;
};

struct PlanePair {
  std::vector<clip::Fragment> a_fragments;
  std::vector<clip::Fragment> b_fragments;  // not yet turned over
  std::vector<std::uint32_t> a_resolved;
  std::vector<std::uint32_t> b_resolved;
};

struct CoplanarFallback {
  std::vector<std::vector<Vec2>> subject;
  std::string reason;
  Vec3 at;
};

struct CoplanarResolution {
  std::vector<clip::Fragment> fragments;
  std::vector<CoplanarFallback> fallbacks;
  std::array<clip::IndexSet, 2> resolved;
};

struct PlaneEntry {
  std::vector<std::uint32_t> triangles;
  std::vector<std::vector<Vec2>> loops;
  std::optional<coplanar_attributes::PlanarAttributes> attributes;
  int facing = 1;
  std::uint8_t side = 0;
};

// The entry of a two-operand step: with the same ordered mesh pair that was
// passed to CoplanarPlanes::snap_onto_shared_planes.
CoplanarResolution resolve_coplanar_planes(const CoplanarOperand& side0, const CoplanarOperand& side1,
                                           coplanar_planes::CoplanarPlanes& planes);

std::optional<PlanePair> resolve_plane_pair(const CoplanarOperand& side0, const CoplanarOperand& side1,
                                            const coplanar_clustering::SharedPlane& plane,
                                            const coplanar_projection::PlaneProjection& frame,
                                            std::vector<CoplanarFallback>& fallbacks);

std::optional<PlanePair> coplanar_gave_up(const char* reason, const coplanar_projection::PlaneProjection& frame,
                                          std::vector<std::vector<Vec2>> subject,
                                          std::vector<CoplanarFallback>& fallbacks);

void collect_triangle_points(const Mesh& mesh, const std::vector<std::uint32_t>& triangles, std::vector<Vec3>& points);

// Tiles of one polygon set; none when it cannot be triangulated.
std::optional<std::vector<clip::Fragment>> retriangulate(const std::vector<std::vector<Vec2>>& polygons,
                                                         const coplanar_attributes::PlanarAttributes& attributes,
                                                         int facing);

}  // namespace meshops::coplanar_resolve
