#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "meshops/geom2d.h"
#include "meshops/parallel.h"

using namespace meshops;
using namespace meshops::geom2d;

namespace {
using Idx = std::vector<std::size_t>;
std::vector<Vec2> regular(std::size_t n, bool clockwise) {
  std::vector<Vec2> p;
  for (std::size_t i = 0; i < n; ++i) {
    double a = 2 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(n);
    p.push_back({std::cos(a), clockwise ? -std::sin(a) : std::sin(a)});
  }
  return p;
}
}  // namespace

TEST(EarClipper, IndexLists) {
  struct Case {
    const char* name;
    std::vector<Vec2> points;
    std::optional<Idx> triangles;
  };
  const Case cases[] = {
      {"ccw triangle", {{0, 0}, {1, 0}, {0, 1}}, Idx{0, 1, 2}},
      {"cw triangle", {{0, 0}, {0, 1}, {1, 0}}, Idx{0, 1, 2}},
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 2, 0, 2, 3}},
      {"flat tip", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, Idx{0, 2, 3, 0, 3, 4}},
      {"one line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, Idx{}},
      {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 3, 0, 3, 4}},
      {"nearly repeated point", {{0, 0}, {1, 0}, {1 + 1e-9, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 3, 0, 3, 4}},
      {"closing repeat", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, Idx{1, 2, 3, 1, 3, 4}},
      {"one point thrice", {{2, 3}, {2, 3}, {2, 3}}, Idx{}},
      {"spike", {{0, 0}, {2, 0}, {3, 0}, {2, 0}, {2, 1}, {0, 1}}, Idx{0, 1, 4, 0, 4, 5}},
      {"bow-tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, std::nullopt},
      {"bridged hole",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}},
       Idx{3, 4, 5, 3, 5, 6, 2, 3, 6, 2, 6, 7, 1, 2, 7, 1, 7, 8, 0, 1, 8, 0, 8, 9}},
      {"two points", {{0, 0}, {1, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(triangulate_polygon(c.points), c.triangles) << c.name;
    const std::string log = testing::internal::GetCapturedStderr();
    // Only an outline without an ear leaves a line in the host's log.
    EXPECT_EQ(log, c.triangles || c.points.size() < 3
                       ? ""
                       : "kolmo-shell: triangulatePolygon: no ear clipping found for a 4-vertex outline\n")
        << c.name;
  }
}

TEST(EarClipper, LongOutlinesUseThePointIndex) {
  for (bool clockwise : {false, true}) {
    std::optional<Idx> t = triangulate_polygon(regular(150, clockwise));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), 3u * 148u) << clockwise;
  }
  // The bridged hole again, with enough points on its outer sides for the index.
  std::vector<Vec2> line;
  for (int i = 0; i < 100; ++i) line.push_back({double(i), 0});
  EXPECT_FALSE(triangulate_polygon(line).has_value());
  line.pop_back();
  EXPECT_EQ(triangulate_polygon(line), Idx{});
  // The index answers a superset; a query at a point finds what is recorded there.
  std::vector<Vec2> pts = regular(120, false);
  PointBuckets b = PointBuckets::build(pts, {-1, -1}, {2, 2});
  BitSet all(pts.size(), true);
  std::vector<std::size_t> out;
  b.near(Box2{pts[7], pts[7]}, all, out);
  EXPECT_NE(std::find(out.begin(), out.end(), 7u), out.end());
}

TEST(HoleBridging, Outlines) {
  using L = std::vector<Vec2>;
  const L square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    L outer;
    std::vector<L> holes;
    std::optional<L> result;
  };
  const Case cases[] = {
      {"no holes, reversed", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {}, L{{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"no holes, two points", {{1, 1}, {0, 0}}, {}, L{{1, 1}, {0, 0}}},
      {"one hole",
       square,
       {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       L{{0, 0}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"one hole, outer clockwise",
       {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
       {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       L{{0, 0}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"two holes",
       square,
       {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{6, 6}, {8, 6}, {8, 8}, {6, 8}}},
       L{{0, 0}, {1, 2}, {2, 2}, {6, 8}, {8, 8}, {8, 6}, {6, 6}, {6, 8}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 0},
         {10, 0}, {10, 10}, {0, 10}}},
      {"point hole", square, {{{5, 5}}}, L{{0, 0}, {5, 5}, {5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"empty hole", square, {{}}, std::nullopt},
      {"empty outer", {}, {{{5, 5}}}, std::nullopt},
      {"hole outside",
       square,
       {{{20, 20}, {22, 20}, {22, 22}, {20, 22}}},
       L{{0, 0}, {10, 0}, {20, 22}, {22, 22}, {22, 20}, {20, 20}, {20, 22}, {10, 0}, {10, 10}, {0, 10}}},
      {"flat hole",
       square,
       {{{4, 5}, {5, 5}, {6, 5}}},
       L{{0, 0}, {4, 5}, {5, 5}, {6, 5}, {4, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_holes(c.outer, c.holes), c.result) << c.name;
}

namespace {

double plain_area(const std::vector<Vec2>& l) {
  double s = 0.0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    const Vec2& prev = l[i == 0 ? l.size() - 1 : i - 1];
    s += prev.x * l[i].y - l[i].x * prev.y;
  }
  return 0.5 * s;
}

// The bridge search below tries candidate by candidate against every edge with
// the engine's own crossing test, as the plain statement of the rule: the
// engine's indexed search must choose the same bridges.
bool plain_blocks(const std::vector<Vec2>& loop, std::optional<std::size_t> skip, const Vec2& P, const Vec2& Q) {
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const std::size_t k1 = (k + 1) % loop.size();
    if (skip && (k == *skip || k1 == *skip)) continue;
    if (segments_cross(P, Q, loop[k], loop[k1])) return true;
  }
  return false;
}

std::optional<std::vector<Vec2>> plain_merge_holes(std::vector<Vec2> outline, std::vector<std::vector<Vec2>> pending) {
  if (outline.size() >= 3 && plain_area(outline) < 0.0) std::reverse(outline.begin(), outline.end());
  for (auto& h : pending)
    if (h.size() >= 3 && plain_area(h) > 0.0) std::reverse(h.begin(), h.end());
  while (!pending.empty()) {
    if (outline.empty()) return std::nullopt;
    bool bridged = false;
    for (std::size_t hi = 0; hi < pending.size() && !bridged; ++hi) {
      const std::vector<Vec2> h = pending[hi];
      for (std::size_t i = 0; i < outline.size() && !bridged; ++i)
        for (std::size_t j = 0; j < h.size() && !bridged; ++j) {
          const Vec2 P = outline[i], Q = h[j];
          bool blocked = plain_blocks(outline, i, P, Q);
          for (std::size_t o = 0; o < pending.size() && !blocked; ++o)
            blocked = plain_blocks(pending[o], o == hi ? std::optional<std::size_t>(j) : std::nullopt, P, Q);
          if (blocked) continue;
          std::vector<Vec2> splice;
          for (std::size_t k = 0; k <= h.size(); ++k) splice.push_back(h[(j + k) % h.size()]);
          splice.push_back(P);
          outline.insert(outline.begin() + static_cast<std::ptrdiff_t>(i + 1), splice.begin(), splice.end());
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(hi));
          bridged = true;
        }
    }
    if (!bridged) return std::nullopt;
  }
  return outline;
}

// Equal bit for bit, so that not-a-number coordinates compare too.
bool same_bits(const std::optional<std::vector<Vec2>>& a, const std::optional<std::vector<Vec2>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  return a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(Vec2)) == 0;
}

}  // namespace

TEST(HoleBridging, SameBridgesAsTheCandidateByCandidateSearch) {
  std::mt19937_64 rng(7071);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 300; ++round) {
    // A large square, or a many-sided outline, with holes of every kind: grid
    // squares (many of them, so that the outline outgrows one run of edges),
    // random triangles that may overlap or lie outside, points, pairs, flat
    // and empty holes, and now and then a coordinate that is not finite.
    std::vector<Vec2> outer = round % 3 == 0 ? regular(40, round % 2 == 0) : std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    if (round % 3 == 0)
      for (Vec2& p : outer) p = {5 + 6 * p.x, 5 + 6 * p.y};
    std::vector<std::vector<Vec2>> holes;
    const int count = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 40 : 8));
    for (int h = 0; h < count; ++h) {
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 4) {
        const double x = 0.5 + std::floor(unit() * 9), y = 0.5 + std::floor(unit() * 9), w = 0.2 + 0.6 * unit();
        holes.push_back({{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
      } else if (kind < 7) {
        holes.push_back({{unit() * 12 - 1, unit() * 12 - 1}, {unit() * 12 - 1, unit() * 12 - 1}, {unit() * 12 - 1, unit() * 12 - 1}});
      } else if (kind == 7) {
        holes.push_back({{unit() * 10, unit() * 10}});
        if (rng() % 2) holes.back().push_back({unit() * 10, unit() * 10});
      } else if (kind == 8) {
        const double y = std::floor(unit() * 10) + 0.5;
        holes.push_back({{2, y}, {3, y}, {4, y}});
      } else if (rng() % 4 == 0) {
        holes.push_back({});
      }
    }
    if (round % 17 == 0 && !holes.empty()) holes.back().push_back({round % 2 ? nan : inf, 5});
    if (round % 23 == 0 && !holes.empty()) holes.front().push_back({5, -inf});
    const auto expected = plain_merge_holes(outer, holes);
    EXPECT_TRUE(same_bits(merge_holes(outer, holes), expected)) << "round " << round;
  }
}

// A run of outline points is passed over when one edge is shown to cross the
// bridge from every point of the run's box: wherever that is claimed, the
// crossing test must say so at the corners, inside, and one step of rounding
// away from the box's sides. The edges are drawn so that the bridges from the
// box's corners pass through or right next to their ends, nearly along them
// or at a very short distance, at scales far from one.
TEST(HoleBridging, ShieldingEdgeCrossesEveryBridgeFromTheBox) {
  std::mt19937_64 rng(9113);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  int shown = 0;
  for (int round = 0; round < 60000; ++round) {
    const double scale = std::ldexp(1.0, static_cast<int>(rng() % 81) - 40);
    auto at = [&] { return Vec2{(unit() * 2 - 1) * scale, (unit() * 2 - 1) * scale}; };
    const Vec2 c0 = at(), c1 = {c0.x + unit() * unit() * scale, c0.y + unit() * unit() * scale};
    const Box2 box{c0, c1};
    const Vec2 Q = rng() % 8 == 0 ? c0 : at();
    // A point on the bridge from a corner (or the box's middle) to Q, then
    // the edge's ends placed either side of the bridges through it, as far
    // as its ends or barely past them.
    const Vec2 corner{(rng() & 1) ? c1.x : c0.x, (rng() & 2) ? c1.y : c0.y};
    const Vec2 from = rng() % 4 == 0 ? Vec2{0.5 * (c0.x + c1.x), 0.5 * (c0.y + c1.y)} : corner;
    const double f = rng() % 5 == 0 ? (rng() % 2 ? 1e-12 : 1.0 - 1e-12) : unit();
    const Vec2 X{from.x + (Q.x - from.x) * f, from.y + (Q.y - from.y) * f};
    const double reach = std::ldexp(unit(), -static_cast<int>(rng() % 50)) * scale;
    const double turn = rng() % 6 == 0 ? 1e-9 * unit() : unit() * 3.14159265358979323846;
    const Vec2 u{(Q.x - from.x), (Q.y - from.y)};
    const double len = std::hypot(u.x, u.y);
    if (!(len > 0.0)) continue;
    const Vec2 along{u.x / len, u.y / len};
    const Vec2 dir{along.x * std::cos(turn) - along.y * std::sin(turn), along.x * std::sin(turn) + along.y * std::cos(turn)};
    const double r0 = reach * (rng() % 3 == 0 ? 1e-10 : unit()), r1 = reach * unit();
    const Vec2 A{X.x - dir.x * r0, X.y - dir.y * r0}, B{X.x + dir.x * r1, X.y + dir.y * r1};
    if (!crosses_from_every_point(box, Q, A, B)) continue;
    ++shown;
    std::vector<Vec2> probes{c0, c1, {c0.x, c1.y}, {c1.x, c0.y}};
    for (int k = 0; k < 16; ++k) probes.push_back({c0.x + (c1.x - c0.x) * unit(), c0.y + (c1.y - c0.y) * unit()});
    for (int k = 0; k < 8; ++k) {
      const double x = (k & 1) ? c1.x : c0.x, y = c0.y + (c1.y - c0.y) * unit();
      probes.push_back({std::nextafter(x, (k & 1) ? c0.x : c1.x), y});
      probes.push_back({c0.x + (c1.x - c0.x) * unit(), std::nextafter((k & 2) ? c1.y : c0.y, (k & 2) ? c0.y : c1.y)});
    }
    for (const Vec2& P : probes) {
      if (!(box.lower.x <= P.x && P.x <= box.higher.x && box.lower.y <= P.y && P.y <= box.higher.y)) continue;
      ASSERT_TRUE(segments_cross(P, Q, A, B)) << "round " << round;
    }
  }
  // Both answers come up often enough for the claim to be put to the test.
  EXPECT_GT(shown, 1000);
}

// Long outlines with many holes, so that runs of outline points are passed
// over: grids of squares on a common pitch (points on shared lines), squares
// that share corners or sides with each other, holes whose corners lie on
// the outline or touch it, repeated points, and holes along one line. The
// bridges must be those of the candidate-by-candidate search, bit for bit.
TEST(HoleBridging, PassingOverShieldedRunsGivesTheSameBridges) {
  std::mt19937_64 rng(3301);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  for (int round = 0; round < 24; ++round) {
    const int n = 5 + static_cast<int>(rng() % 5);
    const int kind = round % 4;
    const double pitch = kind == 1 ? 1.0 : 2.0;  // pitch 1: neighbours share sides and corners
    const double top = pitch * n;
    std::vector<Vec2> outer{{0, 0}, {top, 0}, {top, top}, {0, top}};
    if (kind == 3)  // points on the outline's sides, some repeated
      outer = {{0, 0}, {top / 2, 0}, {top / 2, 0}, {top, 0}, {top, top / 2}, {top, top}, {0, top}, {0, top / 2}};
    std::vector<std::vector<Vec2>> holes;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (rng() % 6 == 0) continue;
        // Pitch 2: squares of side 1 from (0, 0), so those in the first row
        // and column touch the outline; otherwise squares filling the pitch.
        const double x = pitch * i, y = pitch * j, w = kind == 2 ? 0.5 + 0.5 * unit() : 1.0;
        std::vector<Vec2> h{{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}};
        if (rng() % 5 == 0) h.insert(h.begin() + 1, {x + w / 2, y});  // a point on a side
        if (rng() % 7 == 0) h.insert(h.begin() + 1, h.front());       // a repeated point
        if (rng() % 2) std::reverse(h.begin(), h.end());
        holes.push_back(h);
      }
    if (kind == 0)  // a flat hole along a line of square sides, a point hole on a corner
      holes.push_back({{0.5, 1}, {2.5, 1}, {4.5, 1}}), holes.push_back({{1, 1}});
    if (round % 6 == 5)  // a point that is not a number, inside a run of outline points once bridged
      holes[rng() % holes.size()].push_back({std::numeric_limits<double>::quiet_NaN(), 1.5});
    std::shuffle(holes.begin(), holes.end(), rng);
    const auto expected = plain_merge_holes(outer, holes);
    EXPECT_TRUE(same_bits(merge_holes(outer, holes), expected)) << "round " << round;
  }
}

// With a point index the clipper remembers which vertices are no ear and
// passes over them; it must cut the same ears, in the same order, as the
// clipper that asks every vertex against every point each time.
TEST(EarClipper, PassingOverKnownVerticesCutsTheSameEars) {
  std::mt19937_64 rng(4242);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  int cut = 0;
  for (int round = 0; round < 80; ++round) {
    std::vector<Vec2> outline;
    const int shape = round % 4;
    if (shape < 2) {
      // A slab with a grid of square holes, some left out, bridged in: long
      // searches past blocked and reflex vertices, and repeated points.
      const int n = 6 + static_cast<int>(rng() % 6);
      std::vector<std::vector<Vec2>> holes;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          if (rng() % 5 == 0) continue;
          const double x = 2.0 * i, y = 2.0 * j, w = shape == 0 ? 1.0 : 0.5 + unit();
          holes.push_back({{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
        }
      const std::vector<Vec2> outer{{-0.5, -0.5}, {2.0 * n + 1, -0.5}, {2.0 * n + 1, 2.0 * n + 1}, {-0.5, 2.0 * n + 1}};
      const auto merged = merge_holes(outer, holes);
      ASSERT_TRUE(merged.has_value()) << round;
      outline = *merged;
    } else {
      // A star with many sharp and reflex corners, runs of points on one
      // line and points within the weld distance of their neighbours.
      const std::size_t n = 100 + rng() % 300;
      for (std::size_t k = 0; k < n; ++k) {
        const double a = 2 * 3.14159265358979323846 * static_cast<double>(k) / static_cast<double>(n);
        const double r = k % 7 == 3 ? 1.0 : 0.3 + 0.7 * unit();
        outline.push_back({r * std::cos(a), r * std::sin(a)});
        if (rng() % 9 == 0) outline.push_back({outline.back().x + 1e-8 * unit(), outline.back().y});
        if (rng() % 11 == 0) {
          const Vec2 p = outline.back();
          outline.push_back({p.x * 0.5, p.y * 0.5});
          outline.push_back({p.x * 0.25, p.y * 0.25});
          outline.push_back({p.x * 0.5, p.y * 0.5});
        }
      }
    }
    if (round % 8 >= 4) std::reverse(outline.begin(), outline.end());
    ASSERT_GE(outline.size(), 100u);
    Vec2 lower = outline[0], upper = outline[0];
    for (const Vec2& p : outline) {
      lower = {std::min(lower.x, p.x), std::min(lower.y, p.y)};
      upper = {std::max(upper.x, p.x), std::max(upper.y, p.y)};
    }
    testing::internal::CaptureStderr();
    const auto plain = Clipper(outline, std::nullopt).run();
    const auto indexed = Clipper(outline, PointBuckets::build(outline, lower, upper - lower)).run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(indexed, plain) << "round " << round;
    EXPECT_EQ(triangulate_polygon(outline), plain) << "round " << round;
    if (plain && !plain->empty()) ++cut;
  }
  EXPECT_GT(cut, 60);
}

// Enough holes that the bridge search runs block by block on the pool: the
// same outline on every pool size and split.
TEST(HoleBridging, SameBridgesOnEveryPoolSize) {
  std::vector<std::vector<Vec2>> holes;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j)
      if ((i * 7 + j * 3) % 11 != 0) holes.push_back({{2.0 * i, 2.0 * j}, {2.0 * i + 1, 2.0 * j}, {2.0 * i + 1, 2.0 * j + 1}, {2.0 * i, 2.0 * j + 1}});
  const std::vector<Vec2> outer{{-0.5, -0.5}, {60, -0.5}, {60, 60}, {-0.5, 60}};
  std::vector<std::optional<std::vector<Vec2>>> outlines;
  for (std::size_t threads : {1, 2, 8}) {
    par::ThreadLimit limit(threads);
    outlines.push_back(merge_holes(outer, holes));
  }
  par::set_default_grain(1);
  outlines.push_back(merge_holes(outer, holes));
  par::set_default_grain(0);
  ASSERT_TRUE(outlines[0].has_value());
  EXPECT_EQ(outlines[0]->size(), 4 + 6 * holes.size());
  for (std::size_t k = 1; k < outlines.size(); ++k) EXPECT_TRUE(same_bits(outlines[k], outlines[0])) << k;
}
