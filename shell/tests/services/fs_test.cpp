#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/fs_service.h"

namespace {

namespace stdfs = std::filesystem;
using kolmo::services::json;
using kolmo::services::Result;
using kolmo::services::fsvc::run;

class FsService : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kolmo-fs-XXXXXX";
    root_ = mkdtemp(tmpl);
    app_ = root_ + "/app";
    outside_ = root_ + "/outside";
    stdfs::create_directories(app_);
    stdfs::create_directories(outside_);
    std::ofstream(outside_ + "/secret.txt") << "secret";
    scope_.allow_directory(app_, true);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  Result call(const std::string& cmd, json args) { return run(scope_, cmd, args, {}, false); }
  Result raw(const std::string& cmd, json args, std::vector<uint8_t> bytes) {
    return run(scope_, cmd, args, bytes, true);
  }

  std::string root_, app_, outside_;
  kolmo::config::FsScope scope_;
};

TEST_F(FsService, ScopeDecidesWhichPathsAreReachable) {
  stdfs::create_symlink(outside_, app_ + "/link-out");
  std::ofstream(app_ + "/inside.txt") << "in";
  stdfs::create_directories(app_ + "/sub");
  std::ofstream(root_ + "/picked.zvl") << "<plan/>";
  std::ofstream(root_ + "/app-other") << "x";
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {app_ + "/inside.txt", true},
      {app_ + "/sub/../inside.txt", true},
      {app_ + "/missing/../inside.txt", false},  // ".." after a name that does not exist
      {app_ + "/../outside/secret.txt", false},
      {app_ + "/link-out/secret.txt", false},
      {root_ + "/app-other", false},  // a sibling sharing the folder's name as a prefix
      {root_ + "/picked.zvl", false},
      {"app/inside.txt", false},      // relative paths are refused outright
      {"", false},
  };
  for (const auto& c : cases) {
    Result r = call("read_text_file", {{"path", c.path}});
    EXPECT_EQ(!r.is_error(), c.allowed) << c.path << ": " << r.error;
    if (!c.allowed) EXPECT_EQ(r.error.rfind("fs.read_text_file: ", 0), 0u) << r.error;
  }
  // A path the user picked in a dialog joins the scope, and only that path.
  scope_.allow_file(root_ + "/picked.zvl");
  EXPECT_EQ(call("read_text_file", {{"path", root_ + "/picked.zvl"}}).value, "<plan/>");
  EXPECT_TRUE(call("read_text_file", {{"path", root_ + "/app-other"}}).is_error());
  // Writes are refused outside just the same, and nothing is created there.
  EXPECT_TRUE(call("write_text_file", {{"path", outside_ + "/new.txt"}, {"contents", "x"}}).is_error());
  EXPECT_FALSE(stdfs::exists(outside_ + "/new.txt"));
  // A link inside whose target does not exist yet must not be written through.
  stdfs::create_symlink(outside_ + "/planted.txt", app_ + "/dangling");
  EXPECT_TRUE(call("write_text_file", {{"path", app_ + "/dangling"}, {"contents", "x"}}).is_error());
  EXPECT_TRUE(call("write_file", {{"path", app_ + "/dangling"}, {"data", {1}}}).is_error());
  EXPECT_TRUE(call("mkdir", {{"path", app_ + "/dangling"}}).is_error());
  EXPECT_FALSE(stdfs::exists(outside_ + "/planted.txt"));
  Result ren = call("rename", {{"from", app_ + "/inside.txt"}, {"to", outside_ + "/moved.txt"}});
  EXPECT_TRUE(ren.is_error());
  EXPECT_TRUE(stdfs::exists(app_ + "/inside.txt"));
}

TEST_F(FsService, WriteReadRenameRemoveRoundTrip) {
  std::string dir = app_ + "/user-files/modules";
  ASSERT_FALSE(call("mkdir", {{"path", dir}}).is_error());
  ASSERT_FALSE(call("mkdir", {{"path", dir}}).is_error()) << "an existing folder is fine";
  std::string tmp = dir + "/.tmp-1-0-a.zvl", final_path = dir + "/a.zvl";

  std::vector<uint8_t> bytes = {0, 1, 2, 255, 'z'};
  ASSERT_FALSE(raw("write_file", {{"path", tmp}}, bytes).is_error());
  Result r = call("read_file", {{"path", tmp}});
  ASSERT_EQ(r.kind, Result::Kind::Bytes);
  EXPECT_EQ(r.bytes, bytes);

  EXPECT_EQ(call("exists", {{"path", final_path}}).value, false);
  ASSERT_FALSE(call("rename", {{"from", tmp}, {"to", final_path}}).is_error());
  EXPECT_EQ(call("exists", {{"path", tmp}}).value, false);
  EXPECT_EQ(call("exists", {{"path", final_path}}).value, true);

  json st = call("stat", {{"path", final_path}}).value;
  EXPECT_EQ(st["size"], 5);
  EXPECT_EQ(st["isFile"], true);
  EXPECT_EQ(st["isDirectory"], false);
  EXPECT_GT(st["mtime"].get<double>(), 1e12);

  ASSERT_FALSE(call("write_text_file", {{"path", dir + "/b.txt"}, {"contents", "h\xC3\xA9"}}).is_error());
  ASSERT_FALSE(call("write_text_file", {{"path", dir + "/b.txt"}, {"contents", "!"}, {"append", true}}).is_error());
  EXPECT_EQ(call("read_text_file", {{"path", dir + "/b.txt"}}).value, "h\xC3\xA9!");

  json listing = call("read_dir", {{"path", dir}}).value;
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["name"], "a.zvl");
  EXPECT_EQ(listing[1]["name"], "b.txt");
  EXPECT_EQ(listing[0]["isFile"], true);

  ASSERT_FALSE(call("copy_file", {{"from", final_path}, {"to", dir + "/c.zvl"}}).is_error());
  ASSERT_FALSE(call("truncate", {{"path", dir + "/c.zvl"}, {"len", 2}}).is_error());
  EXPECT_EQ(call("read_file", {{"path", dir + "/c.zvl"}}).bytes, (std::vector<uint8_t>{0, 1}));

  // A folder with content goes only when asked to go recursively.
  EXPECT_TRUE(call("remove", {{"path", app_ + "/user-files"}}).is_error());
  ASSERT_FALSE(call("remove", {{"path", app_ + "/user-files"}, {"recursive", true}}).is_error());
  EXPECT_FALSE(stdfs::exists(app_ + "/user-files"));
}

TEST_F(FsService, RecursiveRemoveDoesNotFollowLinksOut) {
  stdfs::create_directories(app_ + "/d");
  stdfs::create_symlink(outside_, app_ + "/d/out");
  ASSERT_FALSE(call("remove", {{"path", app_ + "/d"}, {"recursive", true}}).is_error());
  EXPECT_TRUE(stdfs::exists(outside_ + "/secret.txt"));
}

TEST_F(FsService, ModeMakesAPrivateFileEvenWhenItExisted) {
  std::string token = app_ + "/server-bearer-token.json";
  std::ofstream(token) << "old";
  chmod(token.c_str(), 0644);
  ASSERT_FALSE(call("write_text_file", {{"path", token}, {"contents", "{}"}, {"mode", 0600}}).is_error());
  struct stat st{};
  ASSERT_EQ(stat(token.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(call("write_text_file", {{"path", token}, {"contents", "{}"}, {"mode", 04755}}).is_error());
}

TEST_F(FsService, BytesAsJsonAndBadArguments) {
  std::string f = app_ + "/j.bin";
  ASSERT_FALSE(call("write_file", {{"path", f}, {"data", {1, 2, 3}}}).is_error());
  EXPECT_EQ(call("read_file", {{"path", f}}).bytes, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_FALSE(call("write_file", {{"path", f}, {"data", "AAEC"}}).is_error());  // base64
  EXPECT_EQ(call("read_file", {{"path", f}}).bytes, (std::vector<uint8_t>{0, 1, 2}));

  struct Bad {
    std::string cmd;
    json args;
    std::string expect;
  } bad[] = {
      {"read_file", json::array({1}), "fs.read_file: the arguments must be a JSON object"},
      {"read_file", json::object(), "fs.read_file: missing required key \"path\""},
      {"read_file", {{"path", 5}}, "fs.read_file: \"path\" must be a string"},
      {"write_file", {{"path", f}, {"data", {1, 256}}}, "fs.write_file: \"data\" must hold numbers from 0 to 255"},
      {"write_file", {{"path", f}, {"data", "**"}}, "fs.write_file: \"data\" is not valid base64"},
      {"truncate", {{"path", f}, {"len", -1}}, "fs.truncate: \"len\" must be a whole number"},
      {"read_file", {{"path", app_ + "/missing"}}, "fs.read_file: " + app_ + "/missing: No such file"},
      {"read_file", {{"path", app_}}, "fs.read_file: " + app_ + ": is a directory"},
      {"remove", {{"path", app_ + "/missing"}}, "fs.remove: "},
  };
  for (const auto& b : bad) {
    Result r = call(b.cmd, b.args);
    ASSERT_TRUE(r.is_error()) << b.cmd << " " << b.args.dump();
    EXPECT_EQ(r.error.rfind(b.expect, 0), 0u) << r.error;
  }
}

TEST_F(FsService, TextReadingReplacesBrokenSequences) {
  std::string f = app_ + "/latin1.txt";
  std::ofstream(f, std::ios::binary) << "\xEF\xBB\xBF" "a\xE9z";
  EXPECT_EQ(call("read_text_file", {{"path", f}}).value, "a\xEF\xBF\xBDz");
}

}  // namespace
