// Lowers the triangle count of a welded mesh in place without moving its
// surface: edge collapses that turn no triangle by more than a small angle,
// and (minimal mode) re-triangulation of flat fans with fewer triangles.
// Material borders and texture mappings that are not one affine map per flat
// region are left alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "meshops/structure.h"

namespace meshops::simplifier {

struct SimplifyOptions {
  std::optional<std::size_t> target_triangles;
  std::optional<double> target_ratio;
  std::optional<std::size_t> max_passes;
  std::optional<double> normal_tolerance;  // radians
  std::optional<double> max_angle_degrees;
  bool minimal = false;
};

// Reusable buffers of the coplanar pass and the attribute test.
struct Scratch {
  std::vector<std::uint32_t> position_triangles;
  std::vector<Vec3> group_normals;
  std::vector<std::vector<std::uint32_t>> group_triangles;
  std::vector<std::uint32_t> patch_triangles;  // the group being reduced
  std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary_edges;
  std::vector<std::uint32_t> loop_positions;
  std::vector<std::uint32_t> patch_loop;
  std::vector<std::uint32_t> patch_vertices;
  std::vector<std::array<double, 4>> patch_samples;
};

class Simplifier {
 public:
  explicit Simplifier(MeshStructure& s);

  // The live triangle count afterwards.
  std::size_t simplify(const SimplifyOptions& options);
  std::size_t edge_collapse_pass(std::size_t target);
  std::size_t minimize_coplanar_faces(const SimplifyOptions& options);
  bool material_collapse_safe(std::uint32_t p);
  // Whether the triangles share one material and, where it is textured, one
  // affine texture map of their plane.
  bool patch_attributes_affine(const std::vector<std::uint32_t>& triangles, Scratch& scratch) const;
  std::size_t reduce_patch_at_vertex(std::uint32_t centre, const std::vector<std::uint32_t>& triangles,
                                     const Vec3& normal);
  std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_position_loop(
      const std::vector<std::uint32_t>& loop, const Vec3& normal) const;

  MeshStructure& structure;
  std::vector<std::uint32_t> edge_triangles;
  std::vector<std::uint32_t> material_keys;
  std::unordered_map<std::string, std::uint32_t> material_key_ids;  // looked up only
  Scratch scratch;
  std::size_t initial_triangle_count = 0;
  double normal_tolerance = 1e-5;
  double uv_tolerance = 1e-5;
  double min_normal_dot = 1.0;

 private:
  void set_tolerance(const SimplifyOptions& options);
  std::size_t target_of(const SimplifyOptions& options) const;
  std::size_t collapse_loop(std::size_t target, std::size_t passes);
  bool collapse_keeps_shape(std::uint32_t k, std::uint32_t o) const;
  std::uint64_t material_key(std::uint32_t index) const;
  std::size_t live() const { return structure.live_triangle_count(); }

  // For the passes of one collapse_loop: when each position was last asked
  // and when a collapse last changed its surroundings (steps of one clock).
  struct Asked {
    std::vector<std::uint64_t> asked, touched;
    std::uint64_t clock = 0;
    bool active = false;
  };
  Asked asked_;
};

}  // namespace meshops::simplifier
