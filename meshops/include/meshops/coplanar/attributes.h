// Attributes of new corners on a shared plane: a 2D point of the plane's
// frame turned back into a clipping vertex with the position, material,
// normal and texture coordinate of the region's source triangles there.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshops/clip.h"
#include "meshops/coplanar/common.h"
#include "meshops/coplanar/projection.h"
#include "meshops/coplanar/structure2d.h"
#include "meshops/mesh.h"

namespace meshops::coplanar_attributes {

// One millionth of the diagonal of [-1, 1]^2.
inline constexpr double kSnapStep = 2.8284271247461903e-6;

struct RegionTriangle {
  Vec2 a, b, c;
  double inverse_doubled_area = 0.0;
  std::uint32_t va = 0, vb = 0, vc = 0;
};

class PlanarAttributes {
 public:
  PlanarAttributes(const Mesh& mesh, const std::vector<std::uint32_t>& triangles,
                   const coplanar_projection::PlaneProjection& frame, const std::vector<std::uint32_t>* remap);
  clip::TempVertex vertex_at(const Vec2& p) const;
  const std::vector<std::uint32_t>& candidates(const Vec2& p) const;
  clip::TempVertex blend(const RegionTriangle& t, double wa, double wb, double wc) const;

  const std::vector<RegionTriangle>& stored() const { return triangles_; }
  double cell_size() const { return cell_size_; }

 private:
  void add_pos(std::uint32_t vertex, const Vec2& p);

  std::vector<RegionTriangle> triangles_;
  std::vector<std::uint32_t> all_;
  const Mesh* mesh_;
  std::unordered_map<coplanar::Cell2, std::pair<Vec2, std::uint32_t>, coplanar::CellHash<2>> vertex_map_;
  std::unordered_map<coplanar::Cell2, std::vector<std::uint32_t>, coplanar::CellHash<2>> grid_;
  coplanar_projection::PlaneProjection frame_;
  const std::vector<std::uint32_t>* remap_;
  double cell_size_ = 1.0;
};

std::vector<std::uint32_t> material_keys_for(const Mesh& mesh, const std::vector<std::uint32_t>& triangles);
std::vector<std::array<mesh_structure2d::CornerAttrs, 3>> corner_attributes_for(
    const Mesh& mesh, const std::vector<std::uint32_t>& triangles);

}  // namespace meshops::coplanar_attributes
