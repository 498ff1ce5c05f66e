#include <gtest/gtest.h>

#include "services/path_service.h"

namespace {

using kolmo::services::json;
namespace p = kolmo::services::pathsvc;

TEST(PathService, PosixRules) {
  struct Case {
    std::string in, normalized, dir, base, ext;
  } cases[] = {
      {"/a/b/c.zvl", "/a/b/c.zvl", "/a/b", "c.zvl", "zvl"},
      {"/a//b/./c/../d.tar.gz", "/a/b/d.tar.gz", "/a//b/./c/..", "d.tar.gz", "gz"},
      {"/a/b/", "/a/b", "/a", "b", ""},
      {"/", "/", "/", "", ""},
      {"/..", "/", "/", "..", ""},
      {"a/../../b", "../b", "a/../..", "b", ""},
      {"plan", "plan", ".", "plan", ""},
      {".bashrc", ".bashrc", ".", ".bashrc", ""},
      {"", ".", ".", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p::normalize(c.in), c.normalized) << c.in;
    EXPECT_EQ(p::dirname(c.in), c.dir) << c.in;
    EXPECT_EQ(p::basename(c.in), c.base) << c.in;
    EXPECT_EQ(p::extname(c.in), c.ext) << c.in;
  }
  EXPECT_EQ(p::basename("/x/plan.zvl", ".zvl"), "plan");
  EXPECT_EQ(p::basename("/x/.zvl", ".zvl"), ".zvl");
  EXPECT_EQ(p::join({"/data/app", "user-files", "", "../backups/", "meta.json"}), "/data/app/backups/meta.json");
  EXPECT_EQ(p::join({}), ".");
  EXPECT_EQ(p::resolve({"a", "/abs", "b/../c"}, "/cwd"), "/abs/c");
  EXPECT_EQ(p::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");
}

TEST(PathService, CommandsAndFolders) {
  p::Folders f;
  f.config = "/home/u/.config";
  f.data = "/home/u/.local/share";
  f.cache = "/home/u/.cache";
  f.temp = "/tmp";
  f.document = "/home/u/Documents";
  f.home = "/home/u";
  f.identifier = "org.example.t5";
  f.cwd = "/work";
  struct Case {
    std::string cmd;
    json args;
    json expect;  // null: an error
  } cases[] = {
      {"resolve_directory", {{"directory", "appConfig"}}, "/home/u/.config/org.example.t5"},
      {"resolve_directory", {{"directory", "appData"}, {"path", "user-files/modules"}},
       "/home/u/.local/share/org.example.t5/user-files/modules"},
      {"resolve_directory", {{"directory", "appCache"}}, "/home/u/.cache/org.example.t5"},
      {"resolve_directory", {{"directory", "document"}}, "/home/u/Documents"},
      {"resolve_directory", {{"directory", "temp"}}, "/tmp"},
      {"resolve_directory", {{"directory", "home"}}, "/home/u"},
      {"resolve_directory", {{"directory", "appData"}, {"path", "../other"}}, nullptr},
      {"resolve_directory", {{"directory", "appData"}, {"path", "/etc"}}, nullptr},
      {"resolve_directory", {{"directory", "nowhere"}}, nullptr},
      {"resolve_directory", {{"directory", "download"}}, nullptr},  // not known on this machine
      {"join", {{"paths", {"/a", "b"}}}, "/a/b"},
      {"join", {{"paths", "/a"}}, nullptr},
      {"resolve", {{"paths", {"x"}}}, "/work/x"},
      {"dirname", {{"path", "/a/b"}}, "/a"},
      {"basename", {{"path", "/a/b.zvl"}, {"ext", ".zvl"}}, "b"},
      {"extname", {{"path", "/a/b.zvl"}}, "zvl"},
      {"normalize", {{"path", "/a/./b/.."}}, "/a"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
      {"dirname", json::object(), nullptr},
  };
  for (const auto& c : cases) {
    auto r = p::run(f, c.cmd, c.args);
    if (c.expect.is_null()) {
      ASSERT_TRUE(r.is_error()) << c.cmd << " " << c.args.dump() << " gave " << r.value.dump();
      EXPECT_EQ(r.error.rfind("path." + c.cmd + ": ", 0), 0u) << r.error;
    } else {
      ASSERT_FALSE(r.is_error()) << c.cmd << " " << c.args.dump() << ": " << r.error;
      EXPECT_EQ(r.value, c.expect) << c.cmd << " " << c.args.dump();
    }
  }
}

}  // namespace
