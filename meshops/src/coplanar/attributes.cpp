#include "meshops/coplanar/attributes.h"

#include <cassert>
#include <cmath>

namespace meshops::coplanar_attributes {

namespace {

coplanar::Cell2 point_key(const Vec2& p) {
  return {coplanar::saturate(coplanar::round_half_up(p.x / kSnapStep)),
          coplanar::saturate(coplanar::round_half_up(p.y / kSnapStep))};
}

}  // namespace

PlanarAttributes::PlanarAttributes(const Mesh& mesh, const std::vector<std::uint32_t>& triangles,
                                   const coplanar_projection::PlaneProjection& frame,
                                   const std::vector<std::uint32_t>* remap)
    : mesh_(&mesh), frame_(frame), remap_(remap) {
  for (std::uint32_t t : triangles) {
    const Tri& tri = mesh.triangles[t];
    const Vec2 a = frame.project(mesh.positions[tri[0]]);
    const Vec2 b = frame.project(mesh.positions[tri[1]]);
    const Vec2 c = frame.project(mesh.positions[tri[2]]);
    const double D = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (D == 0.0) continue;
    triangles_.push_back({a, b, c, 1.0 / D, tri[0], tri[1], tri[2]});
    add_pos(tri[0], a);
    add_pos(tri[1], b);
    add_pos(tri[2], c);
  }
  const std::size_t n = triangles_.size();
  cell_size_ = n > 0 ? max_num(2.0 / std::sqrt(static_cast<double>(n)), kSnapStep) : 1.0;
  auto cell = [&](double v) { return coplanar::floor_cell(v / cell_size_); };
  for (std::size_t j = 0; j < n; ++j) {
    const RegionTriangle& t = triangles_[j];
    const double xmin = min_num(min_num(t.a.x, t.b.x), t.c.x), xmax = max_num(max_num(t.a.x, t.b.x), t.c.x);
    const double ymin = min_num(min_num(t.a.y, t.b.y), t.c.y), ymax = max_num(max_num(t.a.y, t.b.y), t.c.y);
    const std::int64_t x0 = cell(xmin), x1 = cell(xmax), y0 = cell(ymin), y1 = cell(ymax);
    // Corners in the frame lie within [-1, 1]; a triangle whose cell range is
    // far wider only has coordinates that are not finite, and is left to the
    // all-triangles list rather than filed into an unbounded range.
    const double wx = static_cast<double>(x1) - static_cast<double>(x0);
    const double wy = static_cast<double>(y1) - static_cast<double>(y0);
    const bool bounded = wx >= 0.0 && wy >= 0.0 && wx < 1e6 && wy < 1e6;
    if (bounded)
      for (std::int64_t ix = x0; ix <= x1; ++ix)
        for (std::int64_t iy = y0; iy <= y1; ++iy) grid_[{ix, iy}].push_back(static_cast<std::uint32_t>(j));
    all_.push_back(static_cast<std::uint32_t>(j));
  }
}

void PlanarAttributes::add_pos(std::uint32_t vertex, const Vec2& p) { vertex_map_.emplace(point_key(p), std::make_pair(p, vertex)); }

const std::vector<std::uint32_t>& PlanarAttributes::candidates(const Vec2& p) const {
  auto it = grid_.find({coplanar::floor_cell(p.x / cell_size_), coplanar::floor_cell(p.y / cell_size_)});
  return it != grid_.end() ? it->second : all_;
}

clip::TempVertex PlanarAttributes::blend(const RegionTriangle& t, double wa, double wb, double wc) const {
  const double e = (wa + wb) + wc;
  wa = wa / e;
  wb = wb / e;
  wc = wc / e;
  const clip::TempVertex A = clip::temp_vertex(*mesh_, t.va, remap_);
  const clip::TempVertex B = clip::temp_vertex(*mesh_, t.vb, remap_);
  const clip::TempVertex C = clip::temp_vertex(*mesh_, t.vc, remap_);
  clip::TempVertex out;
  out.position = (A.position * wa + B.position * wb) + C.position * wc;
  const clip::TempVertex* dominant;
  if (wa >= wb) dominant = wa >= wc ? &A : &C;
  else dominant = wb >= wc ? &B : &C;
  if (A.normal && B.normal && C.normal) {
    const Vec3 n = (*A.normal * wa + *B.normal * wb) + *C.normal * wc;
    const double len = n.length();
    out.normal = len < 2.220446049250313e-16 ? Vec3{0, 0, 0} : n / len;
  } else {
    out.normal = dominant->normal;
  }
  if (A.uv && B.uv && C.uv) {
    const double u = (wa * A.uv->u + wb * B.uv->u) + wc * C.uv->u;
    const double v = (wa * A.uv->v + wb * B.uv->v) + wc * C.uv->v;
    out.uv = Uv{static_cast<float>(u), static_cast<float>(v)};
  } else {
    out.uv = dominant->uv;
  }
  out.material = dominant->material;
  return out;
}

clip::TempVertex PlanarAttributes::vertex_at(const Vec2& p) const {
  // 1. On a source vertex.
  if (!vertex_map_.empty()) {
    const coplanar::Cell2 k = point_key(p);
    double best = kSnapStep * kSnapStep;
    std::optional<std::uint32_t> taken;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        auto it = vertex_map_.find({coplanar::add_saturated(k[0], dx), coplanar::add_saturated(k[1], dy)});
        if (it == vertex_map_.end()) continue;
        const Vec2 q = it->second.first;
        const double d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        if (d2 <= best) {
          taken = it->second.second;
          best = d2;
        }
      }
    if (taken) return clip::temp_vertex(*mesh_, *taken, remap_);
  }
  // 2. Inside a source triangle.
  const std::vector<std::uint32_t>& cands = candidates(p);
  const RegionTriangle* best_t = nullptr;
  double best_m = -INFINITY, bwa = 0, bwb = 0, bwc = 0;
  for (std::uint32_t j : cands) {
    const RegionTriangle& t = triangles_[j];
    const double wb = ((p.x - t.a.x) * (t.c.y - t.a.y) - (p.y - t.a.y) * (t.c.x - t.a.x)) * t.inverse_doubled_area;
    const double wc = ((t.b.x - t.a.x) * (p.y - t.a.y) - (p.x - t.a.x) * (t.b.y - t.a.y)) * t.inverse_doubled_area;
    const double wa = (1.0 - wb) - wc;
    if (std::isnan(wa) || std::isnan(wb) || std::isnan(wc)) continue;
    const double m = std::min(std::min(wa, wb), wc);
    if (m > best_m) {
      best_m = m;
      best_t = &t;
      bwa = wa;
      bwb = wb;
      bwc = wc;
    }
  }
  if (best_t) {
    if (best_m >= 0.0) return blend(*best_t, bwa, bwb, bwc);
    // 3. On the nearest source edge.
    const RegionTriangle* near_t = nullptr;
    double best_d = INFINITY;
    double w[3] = {0, 0, 0};
    for (std::uint32_t j : cands) {
      const RegionTriangle& t = triangles_[j];
      const Vec2 P[3] = {t.a, t.b, t.c};
      for (int e = 0; e < 3; ++e) {
        const Vec2 s = P[e], f = P[(e + 1) % 3];
        const Vec2 d = f - s;
        const double L = d.dot(d);
        double tt = L < 1e-20 ? 0.0 : (p - s).dot(d) / L;
        if (tt < 0.0) tt = 0.0;
        if (tt > 1.0) tt = 1.0;
        const Vec2 q = s + d * tt;
        const double d2 = (p - q).dot(p - q);
        if (d2 >= best_d) continue;
        near_t = &t;
        best_d = d2;
        w[0] = w[1] = w[2] = 0.0;
        w[e] = 1.0 - tt;
        w[(e + 1) % 3] = tt;
      }
    }
    assert(near_t && "interpolate found a candidate");
    if (near_t) return blend(*near_t, w[0], w[1], w[2]);
  }
  // 4. The point lifted onto the plane.
  clip::TempVertex out;
  out.position = frame_.unproject(p);
  out.material = triangles_.empty() ? 0 : clip::temp_vertex(*mesh_, triangles_[0].va, remap_).material;
  return out;
}

std::vector<std::uint32_t> material_keys_for(const Mesh& mesh, const std::vector<std::uint32_t>& triangles) {
  std::vector<std::uint32_t> out;
  out.reserve(triangles.size());
  for (std::uint32_t t : triangles) {
    const std::uint32_t v = mesh.triangles[t][0];
    out.push_back(mesh.materials && v < mesh.materials->size() ? (*mesh.materials)[v] : 0);
  }
  return out;
}

std::vector<std::array<mesh_structure2d::CornerAttrs, 3>> corner_attributes_for(
    const Mesh& mesh, const std::vector<std::uint32_t>& triangles) {
  std::vector<std::array<mesh_structure2d::CornerAttrs, 3>> out;
  out.reserve(triangles.size());
  for (std::uint32_t t : triangles) {
    std::array<mesh_structure2d::CornerAttrs, 3> c{};
    if (mesh.materials)
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t v = mesh.triangles[t][k];
        if (mesh.normals && v < mesh.normals->size()) c[k].normal = (*mesh.normals)[v];
        if (mesh.uvs && v < mesh.uvs->size()) c[k].uv = Vec2{(*mesh.uvs)[v].u, (*mesh.uvs)[v].v};
      }
    out.push_back(c);
  }
  return out;
}

}  // namespace meshops::coplanar_attributes
