// The labelled planar arrangement: the closed loops of several inputs
// overlaid in one plane, answering for each region predicate the loops of
// the region where it holds; the loop walker that traces its answer; and
// two-set polygon booleans on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "meshops/vec2.h"

namespace meshops::polygon_arrangement {

using Loop = std::vector<Vec2>;
using Loops = std::vector<Loop>;

// The inside flags of one spot, one per input (by the even-odd rule), with
// the inputs whose flag is set also listed, so that a predicate over many
// inputs need not read them all.
struct LabelFlags {
  const std::vector<bool>* flags = nullptr;
  const std::vector<std::size_t>* set = nullptr;
  bool operator[](std::size_t i) const { return (*flags)[i]; }
  std::size_t size() const { return flags->size(); }
};

using RegionPredicate = std::function<bool(const LabelFlags&)>;

// A predicate gated on input w is false wherever the spot is outside w; the
// arrangement then asks it only where w's flag is set on one side of an
// edge. kNoGate: asked everywhere.
inline constexpr std::size_t kNoGate = static_cast<std::size_t>(-1);

struct Directed {
  std::size_t from = 0, to = 0;
};

enum class PolygonOp : std::uint8_t { Union = 0, Intersection = 1, Difference = 2 };

// None when some predicate's boundary cannot be closed into loops.
std::optional<std::vector<Loops>> arrange_labeled(const std::vector<Loops>& inputs,
                                                  const std::vector<RegionPredicate>& predicates,
                                                  std::optional<double> size,
                                                  const std::vector<std::size_t>* gates = nullptr);

std::vector<Loop> walk_loops(const std::vector<Directed>& edges, const std::vector<Vec2>& points);

std::optional<std::vector<Loops>> arrangement_boolean_multi(const Loops& first, const Loops& second,
                                                            const std::vector<PolygonOp>& ops,
                                                            std::optional<double> size);

RegionPredicate predicate_of(PolygonOp op);

}  // namespace meshops::polygon_arrangement
