// The one argument reader, in the three wordings its callers' pages see: the service modules',
// the shell's own commands' and the bridge's. The same faults, word for word as each caller has
// always answered them.
#include <gtest/gtest.h>

#include <string>

#include "lib/args.h"

namespace {

using kolmo::shell::ArgWording;
using kolmo::shell::Args;
using json = nlohmann::json;

struct Case {
  const char* what;
  json args;
  ArgWording wording;
  const char* expected;  // "" when the read succeeds
};

// Reads the string "k" the way a caller with `wording` does.
std::string read_str(const std::string& who, const json& args, ArgWording wording) {
  std::string out;
  auto fault = Args(who, args, wording).str("k", &out);
  return fault ? *fault : "";
}

TEST(ArgReader, EachCallerWordsAMissingOrWrongStringItsOwnWay) {
  const Case cases[] = {
      {"service, absent", json::object(), ArgWording::names_the_type, "fs.read_file: missing required key \"k\""},
      {"service, null", {{"k", nullptr}}, ArgWording::names_the_type, "fs.read_file: missing required key \"k\""},
      {"service, number", {{"k", 5}}, ArgWording::names_the_type, "fs.read_file: \"k\" must be a string"},
      {"shell, absent", json::object(), ArgWording::bad_value, "fs.read_file: missing required key \"k\""},
      {"shell, number", {{"k", 5}}, ArgWording::bad_value, "fs.read_file: bad value for \"k\""},
      {"bridge, absent", json::object(), ArgWording::missing_typed, "fs.read_file: missing string \"k\""},
      {"bridge, no object", json::array({1}), ArgWording::missing_typed, "fs.read_file: missing string \"k\""},
      {"bridge, number", {{"k", 5}}, ArgWording::missing_typed, "fs.read_file: missing string \"k\""},
      {"any, present", {{"k", "v"}}, ArgWording::bad_value, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_str("fs.read_file", c.args, c.wording), c.expected) << c.what;
}

TEST(ArgReader, TheCallersPrefixesAsPagesSeeThem) {
  EXPECT_EQ(read_str("invalid args for command open_help_window", json::object(), ArgWording::bad_value),
            "invalid args for command open_help_window: missing required key \"k\"");
  EXPECT_EQ(read_str("invalid args for event:listen", json(), ArgWording::missing_typed),
            "invalid args for event:listen: missing string \"k\"");
  bool on = false;
  EXPECT_EQ(*Args("invalid args for command menu:set_enabled", {{"enabled", "yes"}}, ArgWording::missing_typed)
                 .boolean("enabled", &on),
            "invalid args for command menu:set_enabled: missing boolean \"enabled\"");
}

TEST(ArgReader, ObjectsNumbersAndBytes) {
  EXPECT_EQ(*Args("a.b", json::array(), ArgWording::names_the_type).check_object(),
            "a.b: the arguments must be a JSON object");
  EXPECT_EQ(*Args("invalid args for command quit_app", json::array(), ArgWording::bad_value).check_object(),
            "invalid args for command quit_app: expected a JSON object");
  EXPECT_FALSE(Args("a.b", json(), ArgWording::names_the_type).check_object()) << "no arguments at all";

  // The services take whole numbers in a range; the shell's window sizes cut a fraction off.
  uint64_t u = 7;
  EXPECT_EQ(*Args("a.b", {{"n", 1.5}}).opt_uint("n", 10, &u), "a.b: \"n\" must be a whole number from 0 to 10");
  EXPECT_EQ(*Args("a.b", {{"n", 11}}).opt_uint("n", 10, &u), "a.b: \"n\" must be a whole number from 0 to 10");
  EXPECT_FALSE(Args("a.b", json::object()).opt_uint("n", 10, &u));
  EXPECT_EQ(u, 7u) << "absent keeps the default";
  int i = 0;
  EXPECT_FALSE(Args("s", {{"w", 640.7}}, ArgWording::bad_value).integer("w", 1, 100000, &i));
  EXPECT_EQ(i, 640);
  EXPECT_EQ(*Args("s", {{"w", 0}}, ArgWording::bad_value).integer("w", 1, 100000, &i), "s: bad value for \"w\"");
  EXPECT_EQ(*Args("s", json::object(), ArgWording::bad_value).integer("w", 1, 100000, &i),
            "s: missing required key \"w\"");

  std::vector<uint8_t> bytes;
  EXPECT_FALSE(Args("a.b", {{"d", "AAEC"}}).bytes("d", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_FALSE(Args("a.b", {{"d", {255, 0}}}).bytes("d", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(*Args("a.b", {{"d", {256}}}).bytes("d", &bytes), "a.b: \"d\" must hold numbers from 0 to 255");
  EXPECT_EQ(*Args("a.b", {{"d", "a b"}}).bytes("d", &bytes), "a.b: \"d\" is not valid base64");
}

}  // namespace
