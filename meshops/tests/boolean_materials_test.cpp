/*
 * Pins the rules by which the material tables of two boolean operands become one. The tests build
 * up from strict JSON equality, through the looser equality of materials, to the replacement of
 * "none" entries by the other operand's material, and end with unify_materials, which uses these
 * rules to give a merged table and an index remap per operand. Inputs are written as JSON text and
 * results are compared as text, so key order and number form count in the expected strings.
 */
#include <gtest/gtest.h>

#include "meshops/boolean_materials.h"
#include "test_support.h"

using namespace meshops;
using namespace meshops::boolean;

namespace {
// A parse failure is recorded with the offending text but does not stop the test, since a helper
// that returns a value cannot use the ASSERT macros.
json::Value js(const char* text) {
  json::ParseResult r = json::parse(text);
  EXPECT_TRUE(r.ok) << text;
  return r.value;
}
std::string text(const json::Value& v) { return json::to_text(v); }
// A one-triangle mesh with this material table and, when given, per-vertex materials.
Mesh operand(const char* mats, std::optional<std::vector<std::uint32_t>> materials = std::nullopt) {
  Mesh m = testkit::mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // The text has to be a JSON array, as its items become the table.
  m.mats = js(mats).items();
  // nullopt leaves the mesh without a per-vertex list, which the rules below treat differently
  // from a list whose indices find no entry.
  m.materials = std::move(materials);
  return m;
}
}  // namespace

// Numbers compare by kind as well as value, so 1 and 1.0 differ. 18446744073709551615 and -1 have
// the same 64 bits and must still differ. Object keys may come in any order, array items may not.
TEST(BooleanMaterials, JsonEquality) {
  struct Case { const char* a; const char* b; bool equal; };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"-1", "-1", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "-1", false},
      {"[1,[2]]", "[1,[2]]", true},
      {"[1,2]", "[2,1]", false},
      {"{\"a\":1,\"b\":[true,null]}", "{\"b\":[true,null],\"a\":1}", true},
      {"{\"a\":1}", "{\"a\":1,\"b\":2}", false},
      {"{\"a\":1,\"a\":1}", "{\"a\":1,\"b\":1}", false},
      {"\"x\"", "\"x\"", true},
      {"null", "false", false},
  };
  for (const Case& c : cases) {
    // Both directions are checked because a one-way key lookup is not enough: each key of
    // {"a":1,"a":1} is found in {"a":1,"b":1} and the sizes match, yet "b" has no partner.
    EXPECT_EQ(json::equal(js(c.a), js(c.b)), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(json::equal(js(c.b), js(c.a)), c.equal) << c.b << " " << c.a;
  }
  // Signed and unsigned storage of the same non-negative number must not matter.
  EXPECT_TRUE(json::equal(json::Value::integer(7), json::Value::unsigned_integer(7)));
}

// The id in "m" is left out of the comparison when only one side has it, unless that id is "none".
// When both sides have one the ids must match, and a matching id is still not enough if the other
// properties differ. The remaining values follow the strict JSON rules, so 0 and 0.0 differ.
TEST(BooleanMaterials, MaterialEquality) {
  struct Case { const char* a; const char* b; bool equal; };
  const Case cases[] = {
      {"{\"m\":\"brick_red\",\"roughness\":0.5}", "{\"roughness\":0.5}", true},
      {"{\"m\":\"brick_red\",\"roughness\":0.5}", "{\"m\":\"concrete\",\"roughness\":0.5}", false},
      {"{\"m\":\"none\"}", "{}", false},
      {"{\"m\":\"none\"}", "{\"m\":\"none\"}", true},
      {"{\"metalness\":0}", "{\"metalness\":0.0}", false},
      {"\"oak\"", "\"oak\"", true},
      {"\"oak\"", "\"pine\"", false},
      {"{\"m\":\"oak\"}", "\"oak\"", false},
      {"{\"m\":5,\"a\":1}", "{\"a\":1}", true},  // "m" that is no string is no id, and takes no part
      {"{\"m\":\"oak\",\"a\":1}", "{\"m\":\"oak\",\"b\":1}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(materials_equal(js(c.a), js(c.b)), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(materials_equal(js(c.b), js(c.a)), c.equal) << c.b << " " << c.a;
  }
}

// The replacement is the one material the other operand actually uses, with "none" itself not
// counted. Anything else, such as two different materials in use or no valid one, falls back to
// paper_white. The lists hold three indices because the helper mesh has three vertices.
TEST(BooleanMaterials, NoneTakesTheOtherOperandsMaterialWhereItIsUnambiguous) {
  struct Case { const char* what; Mesh other; const char* resolved; };
  const Case cases[] = {
      {"the only material in use", operand("[{\"m\":\"oak\",\"grain\":2}]"), "{\"m\":\"oak\",\"grain\":2}"},
      {"two in use", operand("[{\"m\":\"oak\"},{\"m\":\"pine\"}]", std::vector<std::uint32_t>{0, 1, 1}), "{\"m\":\"paper_white\"}"},
      {"two equal ones in use", operand("[{\"m\":\"oak\"},{\"m\":\"oak\"}]", std::vector<std::uint32_t>{1, 0, 1}), "{\"m\":\"oak\"}"},
      {"only none", operand("[{\"m\":\"none\"}]"), "{\"m\":\"paper_white\"}"},
      {"indices beyond the table", operand("[{\"m\":\"oak\"},{\"m\":\"pine\"}]", std::vector<std::uint32_t>{5, 5, 5}), "{\"m\":\"paper_white\"}"},
      {"no per-vertex list: only the first counts", operand("[{\"m\":\"oak\"},{\"m\":\"pine\"}]"), "{\"m\":\"oak\"}"},
      {"none and one other", operand("[{\"m\":\"none\"},{\"m\":\"pine\"}]", std::vector<std::uint32_t>{0, 1, 0}), "{\"m\":\"pine\"}"},
      {"empty table", operand("[]"), "{\"m\":\"paper_white\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(none_resolved_against(c.other)), c.resolved) << c.what;

  // The whole entry is replaced; other kinds of "none" are copied unchanged.
  Mesh oak = operand("[{\"m\":\"oak\"}]");
  // Only an object whose "m" is exactly "none" matches: a capital, a trailing space or a bare
  // string does not. The first entry also shows that its own color is dropped with it.
  std::vector<json::Value> mats =
      js("[{\"m\":\"none\",\"color\":\"#ff0000\"},{\"m\":\"None\"},{\"m\":\"none \"},\"none\",{\"m\":\"pine\"},{\"m\":\"none\"}]").items();
  std::vector<json::Value> resolved = resolve_none_materials(mats, oak);
  // Entries are replaced in place, so vertex indices into the old table stay valid for the new
  // one.
  ASSERT_EQ(resolved.size(), mats.size());
  const char* expected[] = {"{\"m\":\"oak\"}", "{\"m\":\"None\"}", "{\"m\":\"none \"}", "\"none\"", "{\"m\":\"pine\"}", "{\"m\":\"oak\"}"};
  for (std::size_t i = 0; i < resolved.size(); ++i) EXPECT_EQ(text(resolved[i]), expected[i]) << i;
  EXPECT_TRUE(resolve_none_materials({}, oak).empty());
}

// A's entries come first and keep their places, duplicates included. Each entry of B takes the
// index of the first equal entry already in the merged table, or is appended. With A = [red] and B
// = [green, green], the first green is appended at 1 and the second finds it, so remap_b is {1,
// 1}.
TEST(BooleanMaterials, UnifiedTablesAndRemaps) {
  using V = std::vector<std::uint32_t>;
  // remap_b has one index into merged per entry of B. There is no column for A, whose remap is
  // checked to be the identity in each case.
  struct Case {
    const char* name;
    Mesh a, b;
    const char* merged;
    V remap_b;
  };
  const Case cases[] = {
      {"none takes A's only material", operand("[{\"m\":\"red\"}]"), operand("[{\"m\":\"none\"}]"), "[{\"m\":\"red\"}]", {0}},
      {"A uses two", operand("[{\"m\":\"red\"},{\"m\":\"blue\"}]", V{0, 1, 1}), operand("[{\"m\":\"none\"}]"),
       "[{\"m\":\"red\"},{\"m\":\"blue\"},{\"m\":\"paper_white\"}]", {2}},
      {"A without per-vertex list", operand("[{\"m\":\"red\"},{\"m\":\"blue\"}]"), operand("[{\"m\":\"none\"}]"),
       "[{\"m\":\"red\"},{\"m\":\"blue\"}]", {0}},
      {"A's indices past its table", operand("[{\"m\":\"red\"},{\"m\":\"blue\"}]", V{5, 5, 5}),
       operand("[{\"m\":\"none\"}]"), "[{\"m\":\"red\"},{\"m\":\"blue\"},{\"m\":\"paper_white\"}]", {2}},
      {"both none", operand("[{\"m\":\"none\"}]"), operand("[{\"m\":\"none\"}]"), "[{\"m\":\"paper_white\"}]", {0}},
      {"A's equal entries stay", operand("[{\"m\":\"red\"},{\"m\":\"red\"}]"), operand("[{\"m\":\"red\"}]"),
       "[{\"m\":\"red\"},{\"m\":\"red\"}]", {0}},
      {"B's equal entries share", operand("[{\"m\":\"red\"}]"), operand("[{\"m\":\"green\"},{\"m\":\"green\"}]"),
       "[{\"m\":\"red\"},{\"m\":\"green\"}]", {1, 1}},
      {"A empty", operand("[]"), operand("[{\"m\":\"red\"}]"), "[{\"m\":\"red\"}]", {0}},
      {"both empty", operand("[]"), operand("[]"), "[]", {}},
  };
  for (const Case& c : cases) {
    UnifiedMaterials u = unify_materials(c.a, c.b);
    // Wrapped in a JSON array so that the whole table can be compared as one string.
    json::Value merged = json::Value::array();
    for (const json::Value& m : u.merged) merged.push(m);
    EXPECT_EQ(text(merged), c.merged) << c.name;
    EXPECT_EQ(u.remap_b, c.remap_b) << c.name;
    V identity(c.a.mats.size());
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint32_t>(i);
    EXPECT_EQ(u.remap_a, identity) << c.name;
  }
}
