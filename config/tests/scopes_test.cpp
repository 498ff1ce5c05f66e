#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "kolmo/config.h"
#include "temp_dir.h"

namespace kc = kolmo::config;
namespace fs = std::filesystem;

namespace {

using kolmo::config::testing::TempDir;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

kc::AppContext context() {
  kc::AppContext ctx;
  std::string error;
  EXPECT_TRUE(kc::build_app_context(&ctx, &error)) << error;
  return ctx;
}

}  // namespace

TEST(FsScope, AppFoldersAndPlanPaths) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app-data";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(app / "user-files" / "presets");
  fs::create_directories(outside);
  touch(app / "settings.json");
  touch(outside / "secret.txt");
  touch(outside / "plan.zvl");
  touch(outside / "other.zvl");
  fs::create_symlink(outside, app / "link-out");
  fs::create_symlink(outside / "secret.txt", app / "secret-link.txt");
  fs::create_symlink(app / "settings.json", outside / "link-in.json");
  fs::create_symlink(outside / "not-yet.txt", app / "dangling.txt");
  fs::create_symlink(app / "loop-b", app / "loop-a");
  fs::create_symlink(app / "loop-a", app / "loop-b");

  kc::FsScope scope;
  scope.allow_directory(app.string(), true);
  scope.allow_file((outside / "plan.zvl").string());

  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {app, true},
      {app / "settings.json", true},
      {app / "user-files" / "presets" / "a.json", true},    // not yet existing, inside
      {app / "new-folder" / "deeper" / "file.json", true},  // several missing levels
      {app / "user-files" / ".." / "settings.json", true},
      {app / ".." / "outside" / "secret.txt", false},  // ".." escape
      {app / "user-files" / ".." / ".." / "outside" / "secret.txt", false},
      {app / "missing" / ".." / ".." / "outside" / "x", false},  // ".." after a missing name
      {app / "link-out" / "secret.txt", false},                  // symlinked folder out
      {app / "secret-link.txt", false},                          // symlinked file out
      {app / "link-out" / "new.txt", false},                     // new file behind a link
      {outside / "link-in.json", true},                          // a link into the folder
      {outside / "plan.zvl", true},                              // exact plan path
      {outside / "other.zvl", false},                            // its neighbour
      {outside, false},                                          // its folder
      {outside / "plan.zvl" / "x", false},
      {tmp.path() / "app-data-2" / "x", false},  // shared name prefix
      {fs::path(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path.string()), c.allowed) << c.path;

  EXPECT_FALSE(scope.allows(std::string("/tmp/a\0b", 8)));
}

TEST(FsScope, NonRecursiveFolderIsOnlyTheFolderItself) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "docs" / "sub");
  kc::FsScope scope;
  scope.allow_directory((tmp.path() / "docs").string(), false);
  EXPECT_TRUE(scope.allows((tmp.path() / "docs").string()));
  EXPECT_TRUE(scope.allows((tmp.path() / "docs" / ".").string()));
  EXPECT_FALSE(scope.allows((tmp.path() / "docs" / "sub").string()));
  EXPECT_FALSE(scope.allows((tmp.path() / "docs" / "a.txt").string()));
  // Allowing it recursively later widens it.
  scope.allow_directory((tmp.path() / "docs").string(), true);
  EXPECT_TRUE(scope.allows((tmp.path() / "docs" / "a.txt").string()));
}

TEST(FsScope, PlanPathAllowedBeforeItExistsAndRelativePaths) {
  TempDir tmp;
  kc::FsScope scope;
  const fs::path plan = tmp.path() / "new plan.zvl";
  scope.allow_file(plan.string());
  EXPECT_TRUE(scope.allows(plan.string()));
  touch(plan);
  EXPECT_TRUE(scope.allows(plan.string()));

  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_TRUE(scope.allows("new plan.zvl"));
  EXPECT_TRUE(scope.allows("./new plan.zvl"));
  EXPECT_FALSE(scope.allows("other.zvl"));
  fs::current_path(old_cwd);
}

TEST(FsScope, ConcurrentAllowAndCheck) {
  TempDir tmp;
  kc::FsScope scope;
  scope.allow_directory(tmp.path().string(), true);
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) scope.allow_file("/nonexistent/plan" + std::to_string(i));
  });
  int allowed = 0;
  for (int i = 0; i < 200; ++i) allowed += scope.allows((tmp.path() / "x").string());
  writer.join();
  EXPECT_EQ(allowed, 200);
  EXPECT_TRUE(scope.allows("/nonexistent/plan199"));
}

TEST(UrlOrigin, StrictParsing) {
  struct Case {
    const char* url;
    const char* origin;  // "" = refused
  } cases[] = {
      {"https://kolmo.example/a/b?c#d", "https://kolmo.example"},
      {"HTTPS://Kolmo.Example:443/", "https://kolmo.example"},
      {"https://kolmo.example:8443", "https://kolmo.example:8443"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://localhost:80/x", "http://localhost"},
      {"kolmo://app/index.html", "kolmo://app"},
      {"http://[::1]:1420/", "http://[::1]:1420"},
      {"https://kolmo.example@evil.org/", ""},
      {"https://user:pw@kolmo.example/", ""},
      {"https://evil.org\\@kolmo.example/", ""},
      {"https://evil.org\\.kolmo.example/", ""},
      {"https://kolmo.example%2eevil.org/", ""},
      {"https://kolmo.example./", ""},
      {"https://.kolmo.example/", ""},
      {"https://a..kolmo.example/", ""},
      {"https://kolmo.example:/", ""},
      {"https://kolmo.example:0/", ""},
      {"https://kolmo.example:65536/", ""},
      {"https://kolmo.example:+443/", ""},
      {"https://kolmo.example:44a/", ""},
      {"https:kolmo.example", ""},
      {"https:///path", ""},
      {"//kolmo.example/", ""},
      {"https://kolmo example/", ""},
      {"https://kolmo.example/\n", ""},
      {"https://kölmo.example/", ""},
      {"https://[::1/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kc::origin_of(c.url), c.origin) << c.url;
}

TEST(HttpScope, MakerSiteLocalPortAndRuntimeOrigins) {
  const auto ctx = context();
  kc::HttpScope scope(ctx);
  const std::string maker = ctx.maker_host;
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://" + maker + "/api/files", true},
      {"https://" + maker, true},
      {"https://www." + maker + "/feed/linux/stable.json", true},
      {"https://a.b." + maker + "/", true},
      {"https://" + maker + ":443/x", true},
      {"http://" + maker + "/", false},            // plain HTTP to the site
      {"https://" + maker + ":8443/", false},      // other port
      {"https://evil" + maker + "/", false},       // suffix without a dot
      {"https://" + maker + ".evil.org/", false},  // maker as a sub-domain elsewhere
      {"https://" + maker + "@evil.org/", false},  // userinfo trick
      {"https://evil.org/?" + maker, false},
      {"https://evil.org/#@" + maker, false},
      {"http://localhost:8080/kolmo/api", true},
      {"http://LOCALHOST:8080", true},
      {"http://localhost:8081/", false},
      {"https://localhost:8080/", false},
      {"http://127.0.0.1:9090/kolmo/", false},  // until allowed at run time
      {"ftp://" + maker + "/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;

  scope.allow_origin(ctx.local_server_url);
  scope.allow_origin("https://plans.other.org/base/");
  scope.allow_origin("file:///etc/passwd");   // not an HTTP origin: ignored
  scope.allow_origin("https://x@evil.org/");  // refused by the parser: ignored
  EXPECT_TRUE(scope.allows("http://127.0.0.1:9090/kolmo/api/v1/files"));
  EXPECT_FALSE(scope.allows("http://127.0.0.1:9091/kolmo/"));
  EXPECT_TRUE(scope.allows("https://plans.other.org/anything"));
  EXPECT_FALSE(scope.allows("https://sub.plans.other.org/"));
  EXPECT_FALSE(scope.allows("http://plans.other.org/"));
  EXPECT_FALSE(scope.allows("file:///etc/passwd"));
  EXPECT_FALSE(scope.allows("https://evil.org/"));
}

TEST(ShellOpen, OnlyTheMakersSiteOverHttps) {
  const auto ctx = context();
  const std::string maker = ctx.maker_host;
  EXPECT_TRUE(kc::shell_open_allowed(ctx, "https://" + maker + "/help/page?x=1"));
  EXPECT_TRUE(kc::shell_open_allowed(ctx, "https://" + maker));
  EXPECT_FALSE(kc::shell_open_allowed(ctx, "http://" + maker + "/"));
  EXPECT_FALSE(kc::shell_open_allowed(ctx, "https://" + maker + ".evil.org/"));
  EXPECT_FALSE(kc::shell_open_allowed(ctx, "https://" + maker + "@evil.org/"));
  EXPECT_FALSE(kc::shell_open_allowed(ctx, "file:///usr/bin/xterm"));
  EXPECT_FALSE(kc::shell_open_allowed(ctx, "https://evil.org/" + maker));
}

// An origin that was accepted parses back to itself, so the checks that compare
// origins cannot be fooled by a second spelling.
TEST(UrlOrigin, AcceptedOriginsAreCanonical) {
  const std::string alphabet = "hHtTpPsS:/@.[]0123456789aAkK%\\?#-_ ";
  std::mt19937 rng(777);
  int accepted = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string url = (rng() % 2) ? "https://" : "http://";
    const size_t n = rng() % 16;
    for (size_t k = 0; k < n; ++k) url.push_back(alphabet[rng() % alphabet.size()]);
    const std::string origin = kc::origin_of(url);
    if (origin.empty()) continue;
    ++accepted;
    ASSERT_EQ(kc::origin_of(origin), origin) << url;
    ASSERT_EQ(origin.find('@'), std::string::npos) << url;
    ASSERT_EQ(origin.find('\\'), std::string::npos) << url;
  }
  EXPECT_GT(accepted, 100);  // the generator does reach valid URLs
}

// Paths the kernel could never open are refused before any name is looked at; a long path
// within the limit still resolves, with links and dot segments on the way.
TEST(FsScope, PathLengthLimitAndLongPaths) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app";
  fs::create_directories(app / "real");
  fs::create_symlink(app / "real", app / "link");
  kc::FsScope scope;
  scope.allow_directory(app.string(), true);

  std::string deep = app.string();
  while (deep.size() < 4000) deep += "/n";
  EXPECT_TRUE(scope.allows(deep));  // names that do not exist yet, inside
  std::string dotted = (app / "link").string();
  while (dotted.size() < 4000) dotted += "/.";
  EXPECT_EQ(kc::canonical_path(dotted), (app / "real").string());

  std::string too_long = app.string();
  while (too_long.size() < PATH_MAX) too_long += "/n";
  EXPECT_FALSE(scope.allows(too_long));
  EXPECT_EQ(kc::canonical_path(too_long), "");
  EXPECT_FALSE(scope.allows(app.string() + "/" + std::string(60000, 'x')));
  // A name below a file, or ".." below a file, leads nowhere.
  touch(app / "file");
  EXPECT_FALSE(scope.allows((app / "file" / "x").string()));
  EXPECT_FALSE(scope.allows((app / "file" / "..").string()));
}
