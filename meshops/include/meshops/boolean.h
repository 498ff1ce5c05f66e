// Union, subtraction and intersection of closed meshes: n-ary folds of
// pairwise steps, the assembly of a step's kept pieces and the clean-up of
// the final result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "meshops/boolean_materials.h"
#include "meshops/cache.h"
#include "meshops/clip.h"
#include "meshops/mesh.h"

namespace meshops::boolean {

// "ph" of a request: 0 "auto" (also absent or unknown), 1 "implicit", 2 "polygon".
inline constexpr std::uint8_t kPhAuto = 0;
inline constexpr std::uint8_t kPhImplicit = 1;
inline constexpr std::uint8_t kPhPolygon = 2;

struct BooleanOptions {
  cache::InsideRule rule = cache::InsideRule::Parity;
  std::uint8_t ph = kPhAuto;
};

// Folds the list from left to right; none for an empty list.
std::optional<Mesh> union_n(const std::vector<Mesh>& meshes, const BooleanOptions& options);
std::optional<Mesh> subtract_n(const std::vector<Mesh>& meshes, const BooleanOptions& options);
std::optional<Mesh> intersect_n(const std::vector<Mesh>& meshes, const BooleanOptions& options);

Mesh union2(const Mesh& a, const Mesh& b, const BooleanOptions& options);
Mesh subtract2(const Mesh& a, const Mesh& b, const BooleanOptions& options);  // a minus b
Mesh intersect2(const Mesh& a, const Mesh& b, const BooleanOptions& options);

// The kept pieces as a triangle soup: three vertices of its own per piece,
// in fragment order.
Mesh fragments_to_mesh(std::vector<json::Value> mats, std::vector<clip::Fragment> fragments, bool with_normals,
                       bool single_material, bool with_uvs);

// A simplified copy of a step's result that has grown far beyond its two
// inputs (input_triangles together); none when it has not.
std::optional<Mesh> simplify_if_exploded(const Mesh& mesh, std::uint64_t input_triangles);

// The final result welded, with degenerate and repeated triangles removed,
// flat regions thinned out and edges split where others end on them (no
// T-junctions); none when it has no triangles.
std::optional<Mesh> cleanup_csg_result(const Mesh& mesh);
// The same, taking over the mesh's lists instead of copying them.
std::optional<Mesh> cleanup_csg_result(Mesh&& mesh);

}  // namespace meshops::boolean
