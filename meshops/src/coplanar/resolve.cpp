/*
 * Settles the places where faces of two meshes lie in the same plane. For each shared plane the
 * triangles of both sides are projected to 2D, traced into regions and overlaid. A region's rest
 * area, which the other side does not cover, is triangulated and clipped against the side's cache;
 * its wall area, which both sides cover, is triangulated and marked coplanar, unless the options
 * drop it. Fragments are returned with the ids of the triangles they stand in for. A plane that
 * cannot be settled leaves a fallback entry instead, and adds neither fragments nor resolved ids.
 */
#include "meshops/coplanar/resolve.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "meshops/clip_faces.h"
#include "meshops/coplanar/arrangement.h"
#include "meshops/coplanar/boundary.h"
#include "meshops/coplanar/reconstruct.h"
#include "meshops/parallel.h"

namespace meshops::coplanar_resolve {

using coplanar_clustering::SharedPlane;
using coplanar_projection::PlaneProjection;

// Appends without clearing, so both sides can be gathered in one list. A corner shared by several
// triangles appears once for each of them.
void collect_triangle_points(const Mesh& mesh, const std::vector<std::uint32_t>& triangles, std::vector<Vec3>& points) {
  for (std::uint32_t t : triangles)
    for (std::uint32_t v : mesh.triangles[t]) points.push_back(mesh.positions[v]);
}

// Records why a plane was abandoned and returns the empty optional, so that callers can fail in
// one statement. The reported place is the mean corner of the first non-empty polygon, lifted back
// to 3D, or the frame's 2D origin if there is none.
std::optional<PlanePair> coplanar_gave_up(const char* reason, const PlaneProjection& frame,
                                          std::vector<std::vector<Vec2>> subject,
                                          std::vector<CoplanarFallback>& fallbacks) {
  Vec2 c{0, 0};
  for (const auto& poly : subject) {
    if (poly.empty()) continue;
    const double count = static_cast<double>(poly.size());
    for (const Vec2& p : poly) c = {c.x + p.x / count, c.y + p.y / count};
    break;
  }
  fallbacks.push_back({std::move(subject), reason, frame.unproject(c)});
  return std::nullopt;
}

// Tiles 2D polygons and lifts the tiles to 3D fragments that wind according to facing. An empty
// list is a success with nothing to cover; an empty optional means that the tiling failed.
std::optional<std::vector<clip::Fragment>> retriangulate(const std::vector<std::vector<Vec2>>& polygons,
                                                         const coplanar_attributes::PlanarAttributes& attributes,
                                                         int facing) {
  std::vector<clip::Fragment> out;
  if (polygons.empty()) return out;
  const auto tris = coplanar_reconstruct::triangulate_loops(polygons, 0);
  if (!tris) return std::nullopt;
  for (const auto& t : *tris) {
    const Vec2 a = t[0], b = t[1], c = t[2];
    const double area = 0.5 * (a.x * b.y - a.y * b.x + b.x * c.y - b.y * c.x + a.y * c.x - a.x * c.y);
    if (area == 0.0 || std::isnan(area)) continue;
    // Facing 1 needs a positive area and facing -1 a negative one; otherwise b and c trade places.
    // An area of -2 with facing 1 is emitted as a, c, b, which has area +2.
    const bool forward = (area > 0.0) == (facing > 0);
    const Vec2 corners[3] = {a, forward ? b : c, forward ? c : b};
    clip::Fragment f;
    for (const Vec2& p : corners) f.vertices.push_back(attributes.vertex_at(p));
    // Checked again on the lifted positions, since a tile with some area in 2D can still count as
    // degenerate in 3D.
    if (clip::degenerated_triangle(f.vertices[0].position, f.vertices[1].position, f.vertices[2].position)) continue;
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// The triangle's unit normal, none when it has none.
std::optional<Vec3> unit_normal(const Mesh& m, std::uint32_t t) {
  const Vec3 a = m.positions[m.triangles[t][0]], b = m.positions[m.triangles[t][1]], c = m.positions[m.triangles[t][2]];
  const Vec3 n = (b - a).cross(c - a);
  const double L = std::max(std::max((b - a).length(), (c - b).length()), (a - c).length());
  const double nn = n.dot(n);
  // The negated test also catches a NaN from bad positions.
  if (!(nn > 0.0)) return std::nullopt;
  const double len = std::sqrt(nn);
  // The cross product's length is the longest edge times the height over it, so this rejects
  // triangles whose height is at most 1e-7 of that edge. An edge of 10 needs a height above
  // 0.000001.
  if (len <= L * max_num(1e-7 * L, 1e-15)) return std::nullopt;
  return n / len;
}

// Shoelace area, positive for counterclockwise loops and zero for fewer than three points.
double signed_area(const std::vector<Vec2>& l) {
  if (l.size() < 3) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    const Vec2 p = l[i], q = l[(i + 1) % l.size()];
    s += p.x * q.y - q.x * p.y;
  }
  return 0.5 * s;
}

}  // namespace

// Settles one shared plane in three stages: trace each side's regions by facing, overlay them all
// with two predicates per region, then tile and clip the resulting areas. An empty optional comes
// only through coplanar_gave_up, so each failure leaves a fallback entry.
std::optional<PlanePair> resolve_plane_pair(const CoplanarOperand& side0, const CoplanarOperand& side1,
                                            const SharedPlane& plane, const PlaneProjection& frame,
                                            std::vector<CoplanarFallback>& fallbacks) {
  const CoplanarOperand* sides[2] = {&side0, &side1};
  const std::vector<std::uint32_t>* lists[2] = {&plane.triangles_a, &plane.triangles_b};
  std::vector<std::uint32_t> resolved[2];
  std::vector<PlaneEntry> entries;
  for (std::uint8_t s = 0; s < 2; ++s) {
    const Mesh& M = *sides[s]->mesh;
    std::vector<std::uint32_t> front, back;
    for (std::uint32_t t : *lists[s]) {
      const std::optional<Vec3> n = unit_normal(M, t);
      // Triangles without a usable normal join the front group, so each listed triangle is in
      // exactly one group.
      if (n && n->dot(plane.plane.normal) < 0.0) back.push_back(t);
      else front.push_back(t);
    }
    for (int facing : {1, -1}) {
      const std::vector<std::uint32_t>& F = facing > 0 ? front : back;
      if (F.empty()) continue;
      const auto projected = coplanar_projection::project_triangles(M, F, frame);
      const auto kept = coplanar_projection::remove_covered_triangles(projected);
      // Triangles covered by others need no fragments of their own, so they are resolved at once.
      if (kept.size() < projected.size()) {
        clip::IndexSet keep;
        for (const auto& k : kept) keep.insert(k.triangle);
        for (std::uint32_t t : F)
          if (!keep.count(t)) resolved[s].push_back(t);
      }
      std::vector<std::uint32_t> kept_ids;
      kept_ids.reserve(kept.size());
      for (const auto& k : kept) kept_ids.push_back(k.triangle);
      coplanar_boundary::RegionOptions options;
      options.material_keys = coplanar_attributes::material_keys_for(M, kept_ids);
      options.corner_attributes = coplanar_attributes::corner_attributes_for(M, kept_ids);
      options.weld_tolerance = 0.0;
      options.sliver_area_fraction = 0.001;
      options.sliver_area_floor = 0.001;
      options.compatibility_level = 3;
      options.split_t_junctions = true;
      coplanar_boundary::RegionReport report;
      const auto regions = coplanar_boundary::extract_regions(kept, options, &report);
      resolved[s].insert(resolved[s].end(), report.dropped.begin(), report.dropped.end());
      // A single component that cannot be traced abandons the plane for both sides. Only the first
      // such triangle is passed on as the subject.
      if (!report.untraceable.empty()) {
        std::vector<std::vector<Vec2>> subject;
        for (const auto& k : kept)
          if (k.triangle == report.untraceable[0]) {
            subject.push_back({k.corners[0].point, k.corners[1].point, k.corners[2].point});
            break;
          }
        return coplanar_gave_up("untraceable-component", frame, std::move(subject), fallbacks);
      }
      for (const auto& region : regions) {
        PlaneEntry e;
        double total = 0.0;
        for (const auto& bl : region.loops) {
          std::vector<Vec2> pts;
          pts.reserve(bl.vertices.size());
          for (const auto& v : bl.vertices) pts.push_back(v.position);
          total += signed_area(pts);
          e.loops.push_back(std::move(pts));
        }
        // All loops are turned together, so holes keep running against their outer loop. An outer
        // loop of -10 with a hole of +2 totals -8 and becomes +10 and -2. The original direction
        // survives in facing.
        if (!(total >= 0.0))
          for (auto& l : e.loops) std::reverse(l.begin(), l.end());
        e.triangles = region.triangle_ids;
        e.attributes.emplace(M, e.triangles, frame, sides[s]->clip ? sides[s]->clip->material_remap : nullptr);
        e.facing = facing;
        e.side = s;
        entries.push_back(std::move(e));
      }
    }
  }
  // No region is left to overlay, but the triangles resolved so far must still be reported.
  if (entries.empty()) return PlanePair{{}, {}, std::move(resolved[0]), std::move(resolved[1])};

  // Two predicates per entry: its rest region and its wall region.
  const std::size_t k = entries.size();
  std::vector<polygon_arrangement::RegionPredicate> predicates;
  predicates.reserve(2 * k);
  struct Info {
    std::uint8_t side;
    int facing;
  };
  // Shared ownership, because the predicates hold copies of the lambda that reads it.
  auto info = std::make_shared<std::vector<Info>>();
  for (const PlaneEntry& e : entries) info->push_back({e.side, e.facing});
  std::vector<std::size_t> gates;
  gates.reserve(2 * k);
  for (std::size_t i = 0; i < k; ++i) {
    const clip::ClipOptions* opt = sides[(*info)[i].side]->clip;
    const bool drop_same = opt && opt->drop_coplanar_same, drop_opposite = opt && opt->drop_coplanar_opposite;
    // Only the entries the spot lies in matter, so only those are looked at.
    auto state = [info, i, drop_same, drop_opposite](const polygon_arrangement::LabelFlags& f, bool& earlier,
                                                     bool& other, bool& dropped) {
      earlier = other = dropped = false;
      const std::vector<Info>& in = *info;
      for (std::size_t j : *f.set) {
        if (in[j].side == in[i].side) {
          // Where regions of one side overlap, the one with the lowest index takes the spot and
          // the rest give way, so that the side is not tiled twice there.
          if (j < i) earlier = true;
        } else {
          other = true;
          // Each side judges a shared spot by its own options, so the spot can yield a wall tile
          // for both sides, for one or for neither.
          if ((in[j].facing == in[i].facing && drop_same) || (in[j].facing != in[i].facing && drop_opposite))
            dropped = true;
        }
      }
    };
    // Rest area: covered by entry i and by no region of the other side.
    predicates.push_back([state, i](const polygon_arrangement::LabelFlags& f) {
      if (!f[i]) return false;
      bool earlier, other, dropped;
      state(f, earlier, other, dropped);
      return !earlier && !other;
    });
    // Wall area: covered by both sides and not dropped by the options of this entry's side.
    predicates.push_back([state, i](const polygon_arrangement::LabelFlags& f) {
      if (!f[i]) return false;
      bool earlier, other, dropped;
      state(f, earlier, other, dropped);
      return !earlier && other && !dropped;
    });
    // Both predicates of entry i are false wherever label i is not set, so i gates both. There is
    // one gate per predicate, in the same order.
    gates.push_back(i);
    gates.push_back(i);
  }
  std::vector<polygon_arrangement::Loops> labels;
  labels.reserve(k);
  for (const PlaneEntry& e : entries) labels.push_back(e.loops);
  const auto areas = polygon_arrangement::arrange_labeled(labels, predicates, std::nullopt, &gates);
  if (!areas) return coplanar_gave_up("plane-arrangement", frame, entries[0].loops, fallbacks);

  // Each side's tiles are clipped with the other side's triangles of this plane on the skip list,
  // since the overlay has already decided how those meet.
  clip::IndexSet skip[2];
  skip[0].insert(plane.triangles_b.begin(), plane.triangles_b.end());
  skip[1].insert(plane.triangles_a.begin(), plane.triangles_a.end());
  std::vector<clip::Fragment> out[2];
  static const clip::ClipOptions kNoOptions;
  for (std::size_t i = 0; i < k; ++i) {
    const PlaneEntry& e = entries[i];
    const CoplanarOperand& side = *sides[e.side];
    // Areas follow the order in which the predicates were added: 2i is the rest of entry i and 2i
    // + 1 its wall.
    const auto rest = retriangulate((*areas)[2 * i], *e.attributes, e.facing);
    if (!rest) return coplanar_gave_up("plane-rest-tiling", frame, (*areas)[2 * i], fallbacks);
    // Each tile is clipped on its own; the pieces are joined in tile order.
    const std::size_t tiles = rest->size(), cutters = std::max<std::size_t>(side.cache->triangle_count(), 1);
    // The work is estimated as tiles times cutting triangles. A single tile leaves nothing to
    // share out, so it runs as a plain loop.
    const par::Policy policy =
        tiles >= 2 ? par::policy_for(tiles * cutters, clip::kParallelClipWork) : par::Policy::plain_loop;
    std::vector<clip::Fragment> clipped = par::collect<clip::Fragment>(
        policy, 0, tiles, [&](std::size_t b, std::size_t end, std::vector<clip::Fragment>& pieces) {
          // One scratch for each range of tiles, so that ranges running at the same time do not
          // share it.
          clip::ClipScratch scratch;
          for (std::size_t t = b; t < end; ++t)
            clip::clip_triangle_into(*side.cache, (*rest)[t], side.keep_inside, side.clip ? *side.clip : kNoOptions,
                                     &skip[e.side], scratch, pieces);
        });
    out[e.side].insert(out[e.side].end(), std::make_move_iterator(clipped.begin()),
                       std::make_move_iterator(clipped.end()));
    // Wall tiles are not clipped: they lie on the other surface, and the predicate has already
    // decided whether they stay.
    auto wall = retriangulate((*areas)[2 * i + 1], *e.attributes, e.facing);
    if (!wall) return coplanar_gave_up("plane-wall-tiling", frame, (*areas)[2 * i + 1], fallbacks);
    for (clip::Fragment& tile : *wall) {
      tile.coplanar = true;
      out[e.side].push_back(std::move(tile));
    }
  }
  // Reached only when every entry has been tiled, so these triangles all have their replacement in
  // out.
  for (const PlaneEntry& e : entries) resolved[e.side].insert(resolved[e.side].end(), e.triangles.begin(), e.triangles.end());
  return PlanePair{std::move(out[0]), std::move(out[1]), std::move(resolved[0]), std::move(resolved[1])};
}

// Runs every shared plane through resolve_plane_pair and merges the results. After a failure the
// loop goes on with the next plane, and the failed plane's triangles stay out of the resolved
// sets.
CoplanarResolution resolve_coplanar_planes(const CoplanarOperand& side0, const CoplanarOperand& side1,
                                           coplanar_planes::CoplanarPlanes& planes) {
  CoplanarResolution result;
  const std::vector<SharedPlane>& list = planes.shared_planes(*side0.mesh, *side1.mesh);
  if (list.empty()) return result;
  // The resolution only reads the list; a copy keeps it valid whatever the
  // plane set does with its cache.
  const std::vector<SharedPlane> shared = list;
  for (const SharedPlane& P : shared) {
    const Vec3 n = P.plane.normal;
    // The point of the plane nearest to zero, for a unit normal and the form n·x + d = 0. With n =
    // (0,0,1) and d = -5 it is (0,0,5).
    const Vec3 origin = n * (-P.plane.d);
    std::vector<Vec3> points;
    collect_triangle_points(*side0.mesh, P.triangles_a, points);
    collect_triangle_points(*side1.mesh, P.triangles_b, points);
    const PlaneProjection frame = coplanar_projection::build_projection(n, origin, points);
    std::optional<PlanePair> pair = resolve_plane_pair(side0, side1, P, frame, result.fallbacks);
    if (!pair) continue;
    for (clip::Fragment& f : pair->a_fragments) result.fragments.push_back(std::move(f));
    // Only the second side's fragments are turned, and only here; up to this point they wind like
    // the faces of their own mesh.
    const bool flip = side1.clip && side1.clip->reverse;
    for (clip::Fragment& f : pair->b_fragments) {
      if (flip) f.vertices = clip::reversed_inversion(f.vertices);
      result.fragments.push_back(std::move(f));
    }
    result.resolved[0].insert(pair->a_resolved.begin(), pair->a_resolved.end());
    result.resolved[1].insert(pair->b_resolved.begin(), pair->b_resolved.end());
  }
  return result;
}

}  // namespace meshops::coplanar_resolve
