#include "lib/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>

namespace kolmo::shell {
namespace {

namespace fs = std::filesystem;

TEST(Dmabuf, OnlyWhenUnsetWithNvidiaOnOldEngine) {
  struct {
    const char* value;
    bool nvidia;
    unsigned major, minor;
    bool disable;
  } cases[] = {
      {nullptr, true, 2, 50, true},
      {"", true, 2, 50, false},   // set but empty counts as set
      {"0", true, 2, 50, false},
      {nullptr, true, 2, 52, false},
      {nullptr, true, 2, 60, false},
      {nullptr, true, 3, 0, false},
      {nullptr, true, 1, 99, true},
      {nullptr, false, 2, 40, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_disable_dmabuf(c.value, c.nvidia, c.major, c.minor), c.disable)
        << (c.value ? c.value : "(unset)") << " nvidia=" << c.nvidia << " " << c.major << "."
        << c.minor;
  }
}

TEST(CpuPainting, OnlyWhenUnsetAndNoRenderNode) {
  struct {
    const char* value;
    bool render_node;
    bool cpu;
  } cases[] = {
      {nullptr, false, true},
      {nullptr, true, false},
      {"", false, false},  // set but empty counts as set
      {"0", false, false},
      {"1", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_paint_on_cpu(c.value, c.render_node), c.cpu)
        << (c.value ? c.value : "(unset)") << " render node=" << c.render_node;
  }
}

TEST(CpuPainting, RenderNodesAreTheRenderDNumbers) {
  char tmpl[] = "/tmp/kolmo-dri-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  EXPECT_FALSE(gpu_render_node_present((dir / "missing").string()));
  EXPECT_FALSE(gpu_render_node_present(dir.string()));
  // A display card, a folder of links and names that only begin alike are no render nodes.
  for (const char* name : {"card0", "by-path", "renderD", "renderDx", "renderD12a"}) {
    std::ofstream(dir / name) << "";
  }
  EXPECT_FALSE(gpu_render_node_present(dir.string()));
  std::ofstream(dir / "renderD128") << "";
  EXPECT_TRUE(gpu_render_node_present(dir.string()));
  fs::remove_all(dir);
}

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kolmo-migrate-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::vector<std::string> run(const std::optional<std::string>& dir) {
    std::vector<std::string> lines;
    migrate_settings_folder(dir, "org.example.old", [&](const std::string& l) { lines.push_back(l); });
    return lines;
  }
  fs::path root_;
};

TEST_F(Migration, MovesThePreviousFolderOnce) {
  fs::create_directories(root_ / "org.example.old");
  std::ofstream(root_ / "org.example.old" / "settings.json") << "{}";
  std::string current = (root_ / "org.example.t5").string();

  auto lines = run(current);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "kolmo: moved settings from " + (root_ / "org.example.old").string() +
                          " to " + current);
  EXPECT_TRUE(fs::exists(root_ / "org.example.t5" / "settings.json"));
  EXPECT_FALSE(fs::exists(root_ / "org.example.old"));

  // The previous folder reappears: the current one exists now, so nothing happens.
  fs::create_directories(root_ / "org.example.old");
  EXPECT_TRUE(run(current).empty());
  EXPECT_TRUE(fs::exists(root_ / "org.example.old"));
}

TEST_F(Migration, LeavesThingsAloneWhenThereIsNothingToMove) {
  std::string current = (root_ / "org.example.t5").string();
  EXPECT_TRUE(run(current).empty());
  EXPECT_TRUE(run(std::nullopt).empty());
  // A plain file under the previous name is not a settings folder.
  std::ofstream(root_ / "org.example.old") << "x";
  EXPECT_TRUE(run(current).empty());
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(Migration, ReportsAFailedMove) {
  fs::create_directories(root_ / "org.example.old");
  std::string current = (root_ / "org.example.t5").string();
  std::vector<std::string> lines;
  migrate_settings_folder(
      current, "org.example.old", [&](const std::string& l) { lines.push_back(l); },
      [](const std::string&, const std::string&, std::string* error) {
        *error = "Permission denied";
        return false;
      });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "kolmo: could not move settings from " +
                          (root_ / "org.example.old").string() + ": Permission denied");
  EXPECT_TRUE(fs::is_directory(root_ / "org.example.old"));
}

TEST(InstallKind, Table) {
  auto probe = [](bool appimage, std::optional<std::string> exe, std::vector<std::string> files) {
    InstallProbe p;
    p.appimage_set = appimage;
    p.executable_path = std::move(exe);
    p.file_exists = [files](const std::string& f) {
      return std::find(files.begin(), files.end(), f) != files.end();
    };
    return p;
  };
  EXPECT_EQ(install_kind(probe(true, "/home/u/k", {})), "appimage");
  EXPECT_EQ(install_kind(probe(true, std::nullopt, {})), "appimage");
  EXPECT_EQ(install_kind(probe(false, "/usr/bin/kolmo", {"/usr/bin/apt", "/usr/bin/dnf"})), "apt");
  EXPECT_EQ(install_kind(probe(false, "/usr/bin/kolmo", {"/usr/bin/dnf"})), "dnf");
  EXPECT_EQ(install_kind(probe(false, "/usr/lib/kolmo/app", {})), "package");
  EXPECT_EQ(install_kind(probe(false, "/opt/kolmo/app", {"/usr/bin/apt"})), "");
  EXPECT_EQ(install_kind(probe(false, "/usrx/bin/app", {"/usr/bin/apt"})), "");
  EXPECT_EQ(install_kind(probe(false, std::nullopt, {"/usr/bin/apt"})), "");
}

}  // namespace
}  // namespace kolmo::shell

namespace kolmo::shell {
namespace {

TEST(PrivateTempDir, FreshPrivateFolderNotTheOneFound) {
  char tmpl[] = "/tmp/kolmo-tempbase-XXXXXX";
  const std::string base = mkdtemp(tmpl);
  // Someone else's folder or link under the name the program uses is never taken.
  fs::create_symlink("/", base + "/example.kolmo.t5");
  fs::create_directories(base + "/example.kolmo.t5-");
  std::string first;
  {
    PrivateTempDir a(base, "example.kolmo.t5");
    PrivateTempDir b(base, "example.kolmo.t5");
    ASSERT_FALSE(a.path().empty()) << a.error();
    ASSERT_FALSE(b.path().empty()) << b.error();
    EXPECT_NE(a.path(), b.path());
    first = a.path();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(base));
    struct stat st{};
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    fs::create_directories(first + "/sub");
    std::ofstream(first + "/sub/page.html") << "x";
    fs::create_symlink(base, first + "/link-out");
  }
  // Gone with what it held; what links inside led to stays.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_symlink(base + "/example.kolmo.t5"));
  EXPECT_TRUE(fs::is_directory(base + "/example.kolmo.t5-"));

  PrivateTempDir bad(base + "/missing/deeper", "x");
  EXPECT_EQ(bad.path(), "");
  EXPECT_NE(bad.error().find("could not make a temporary folder"), std::string::npos);
  fs::remove_all(base);
}

}  // namespace
}  // namespace kolmo::shell
