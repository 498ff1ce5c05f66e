/*
 * Merges the material lists of two meshes into one, with a table per mesh from old to new indices.
 * Materials marked "none" are first replaced by what the other mesh uses, judged on the original
 * lists, so neither replacement depends on the other. The second mesh's materials are then matched
 * against the merged list and appended where no equal one is found.
 */
#include "meshops/boolean_materials.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace meshops::boolean {

namespace {

// The id of a material: its member "m" when that is a string.
std::optional<std::string_view> id_of(const json::Value& v) {
  // The returned view points into the value's own string, so it must not outlive v.
  const json::Value* m = v.find("m");
  if (!m || !m->is_string()) return std::nullopt;
  return std::string_view(m->as_string());
}

bool is_none(const json::Value& v) {
  std::optional<std::string_view> id = id_of(v);
  return id && *id == "none";
}

json::Value default_material() {
  json::Value o = json::Value::object();
  o.set("m", json::Value::string("paper_white"));
  return o;
}

// Whether every member of x other than "m" is in y with an equal value.
bool members_covered(const json::Value& x, const json::Value& y) {
  for (std::size_t i = 0; i < x.keys().size(); ++i) {
    if (x.keys()[i] == "m") continue;
    const json::Value* other = y.find(x.keys()[i]);
    if (!other || !json::equal(*x.find(x.keys()[i]), *other)) return false;
  }
  return true;
}

}  // namespace

bool materials_equal(const json::Value& x, const json::Value& y) {
  std::optional<std::string_view> ix = id_of(x), iy = id_of(y);
  if (ix && iy && *ix != *iy) return false;
  // An id on one side only is otherwise ignored: {"m":"x","c":1} equals {"c":1}, but with "none"
  // as the id it does not. Equality is therefore not transitive, and the order of a list can
  // decide which entry matches.
  if (ix.has_value() != iy.has_value() && (ix ? *ix : *iy) == "none") return false;
  if (!x.is_object() || !y.is_object()) return json::equal(x, y);
  auto others = [](const json::Value& v) {
    return static_cast<std::size_t>(std::count_if(v.keys().begin(), v.keys().end(), [](const std::string& k) { return k != "m"; }));
  };
  if (others(x) != others(y)) return false;
  return members_covered(x, y) && members_covered(y, x);
}

json::Value none_resolved_against(const Mesh& other) {
  std::vector<std::uint32_t> used;
  if (other.materials) {
    used = *other.materials;
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
  } else {
    // Without an index array the whole mesh counts as using material 0.
    used.push_back(0);
  }
  std::vector<const json::Value*> distinct;
  for (std::uint32_t i : used) {
    if (i >= other.mats.size()) continue;
    const json::Value& m = other.mats[i];
    if (is_none(m)) continue;
    bool seen = false;
    for (const json::Value* d : distinct)
      if (materials_equal(*d, m)) { seen = true; break; }
    if (!seen) distinct.push_back(&m);
    // Two distinct materials already settle the answer.
    if (distinct.size() > 1) break;
  }
  // With no usable material, or several, there is no single candidate to adopt, so the default is
  // taken.
  return distinct.size() == 1 ? *distinct.front() : default_material();
}

std::vector<json::Value> resolve_none_materials(const std::vector<json::Value>& mats, const Mesh& other) {
  std::vector<json::Value> out;
  out.reserve(mats.size());
  for (const json::Value& m : mats) out.push_back(is_none(m) ? none_resolved_against(other) : m);
  return out;
}

UnifiedMaterials unify_materials(const Mesh& a, const Mesh& b) {
  UnifiedMaterials u;
  u.merged = resolve_none_materials(a.mats, b);
  u.remap_a.resize(a.mats.size());
  for (std::size_t i = 0; i < u.remap_a.size(); ++i) u.remap_a[i] = static_cast<std::uint32_t>(i);
  std::vector<json::Value> resolved_b = resolve_none_materials(b.mats, a);
  u.remap_b.reserve(resolved_b.size());
  // Entries appended here are searched too, so equal materials within b also collapse. With [A, B]
  // merged and b holding [B, C, C], the list becomes [A, B, C] and remap_b is [1, 2, 2].
  for (json::Value& m : resolved_b) {
    std::size_t e = 0;
    while (e < u.merged.size() && !materials_equal(u.merged[e], m)) ++e;
    if (e == u.merged.size()) u.merged.push_back(std::move(m));
    u.remap_b.push_back(static_cast<std::uint32_t>(e));
  }
  return u;
}

}  // namespace meshops::boolean
