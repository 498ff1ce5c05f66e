// Materials of boolean results. A material names its library material in
// its member "m"; the id "none" stands for the material of the other operand
// and never survives into a result.
#pragma once

#include <vector>

#include "meshops/json.h"
#include "meshops/mesh.h"

namespace meshops::boolean {

// Equal ids (or no id on either side, or one side without an id and the
// other not "none"), then: objects with the same members apart from "m",
// other values equal as JSON.
bool materials_equal(const json::Value& x, const json::Value& y);

// What a "none" material becomes against `other`: a copy of the one distinct
// material other uses (ids "none" and indices beyond its table left out), or
// {"m": "paper_white"} when it uses none or several.
json::Value none_resolved_against(const Mesh& other);

// The table with every "none" entry resolved against `other` and every other
// entry copied; same length and order.
std::vector<json::Value> resolve_none_materials(const std::vector<json::Value>& mats, const Mesh& other);

// One merged table for the result of a pairwise step, and for each operand
// the merged index of each of its materials. The table starts with a's
// (resolved) table, so a's indices stay valid; each of b's materials lands on
// the first equal entry or is appended.
struct UnifiedMaterials {
  std::vector<json::Value> merged;
  std::vector<std::uint32_t> remap_a;
  std::vector<std::uint32_t> remap_b;
};
UnifiedMaterials unify_materials(const Mesh& a, const Mesh& b);

}  // namespace meshops::boolean
