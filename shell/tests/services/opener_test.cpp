#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/opener_service.h"

namespace {

namespace stdfs = std::filesystem;
using kolmo::services::json;
using kolmo::services::Result;
namespace op = kolmo::services::opener;

TEST(Opener, UrlAllowList) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/help?x=1#y", true},
      {"http://example.org", true},
      {"HTTPS://Example.org/", true},
      {"mailto:someone@example.org?subject=Plan", true},
      {"MAILTO:a@b", true},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"smb://host/share", false},
      {"/usr/bin/xterm", false},
      {"https://user@example.org/", false},
      {"https://exa mple.org/", false},
      {"https://example.org/\n--new-window", false},
      {"", false},
      {"https:example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(op::url_allowed(c.url), c.allowed) << c.url;
}

struct Fake {
  std::vector<std::string> opened, shown;
  bool file_manager = true;
  op::Launcher launcher() {
    op::Launcher l;
    l.open_uri = [this](const std::string& u) {
      opened.push_back(u);
      return std::string();
    };
    l.show_item = [this](const std::string& u, std::function<void(std::string)> done) {
      shown.push_back(u);
      done(file_manager ? "" : "no file manager");
    };
    return l;
  }
};

Result run(const kolmo::config::FsScope& scope, Fake& fake, const std::string& cmd, json args) {
  Result out = Result::fail("no answer");
  op::run(scope, fake.launcher(), cmd, args, [&](Result r) { out = std::move(r); });
  return out;
}

TEST(Opener, OnlyAllowedTargetsReachTheDesktop) {
  char tmpl[] = "/tmp/kolmo-open-XXXXXX";
  std::string root = mkdtemp(tmpl);
  stdfs::create_directories(root + "/app");
  std::ofstream(root + "/app/plan 1.zvl") << "x";
  kolmo::config::FsScope scope;
  scope.allow_directory(root + "/app", true);
  Fake fake;

  EXPECT_FALSE(run(scope, fake, "open_url", {{"url", "https://example.org/"}}).is_error());
  Result refused = run(scope, fake, "open_url", {{"url", "file:///bin/sh"}});
  EXPECT_EQ(refused.error, "opener.open_url: only http, https and mailto addresses may be opened");
  EXPECT_FALSE(run(scope, fake, "open_path", {{"path", root + "/app/plan 1.zvl"}}).is_error());
  EXPECT_TRUE(run(scope, fake, "open_path", {{"path", "/bin/sh"}}).is_error());
  EXPECT_TRUE(run(scope, fake, "open_path", {{"path", "app/plan 1.zvl"}}).is_error());
  ASSERT_EQ(fake.opened.size(), 2u);
  EXPECT_EQ(fake.opened[1], "file://" + root + "/app/plan%201.zvl");

  // Reveal asks the file manager first, and opens the folder when there is none.
  fake.opened.clear();
  EXPECT_FALSE(run(scope, fake, "reveal_item_in_dir", {{"path", root + "/app/plan 1.zvl"}}).is_error());
  EXPECT_TRUE(fake.opened.empty());
  fake.file_manager = false;
  EXPECT_FALSE(run(scope, fake, "reveal_item_in_dir", {{"path", root + "/app/plan 1.zvl"}}).is_error());
  ASSERT_EQ(fake.opened.size(), 1u);
  EXPECT_EQ(fake.opened[0], "file://" + root + "/app");
  EXPECT_TRUE(run(scope, fake, "reveal_item_in_dir", {{"path", "/etc/passwd"}}).is_error());
  EXPECT_EQ(fake.shown.size(), 2u);
  stdfs::remove_all(root);
}

TEST(Opener, ShellOpenKeepsToTheMakersSite) {
  kolmo::config::AppContext ctx;
  ASSERT_TRUE(kolmo::config::build_app_context(&ctx, nullptr));
  Fake fake;
  auto open = [&](json args) {
    Result out = Result::fail("no answer");
    op::shell_open(ctx, fake.launcher(), args, [&](Result r) { out = std::move(r); });
    return out;
  };
  EXPECT_FALSE(open({{"path", "https://" + ctx.maker_host + "/manual"}}).is_error());
  EXPECT_TRUE(open({{"path", "https://elsewhere.example/"}}).is_error());
  EXPECT_TRUE(open({{"path", "http://" + ctx.maker_host + "/"}}).is_error());
  EXPECT_TRUE(open(json::object()).is_error());
  EXPECT_EQ(fake.opened.size(), 1u);
}

}  // namespace

namespace {

TEST(Opener, MailKeepsOnlyRecipientsSubjectAndBody) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"mailto:a@b.example", "mailto:a@b.example"},
      {"mailto:a@b.example?subject=Plan&body=Hi%20there", "mailto:a@b.example?subject=Plan&body=Hi%20there"},
      {"mailto:a@b.example?attach=/home/u/.ssh/id_rsa&subject=x", "mailto:a@b.example?subject=x"},
      {"mailto:a@b.example?subject=x&ATTACHMENT=file:///etc/passwd&Cc=c@d.example",
       "mailto:a@b.example?subject=x&Cc=c@d.example"},
      {"mailto:a@b.example?att%61ch=/etc/passwd", "mailto:a@b.example"},
      {"mailto:?to=a@b.example&bcc=c@d.example&x-mozilla-html=1", "mailto:?to=a@b.example&bcc=c@d.example"},
      {"MAILTO:a@b.example?subj%65ct=x#frag", "mailto:a@b.example?subj%65ct=x"},
      {"mailto:?attach=/etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(op::mail_address(c.in), c.out) << c.in;

  kolmo::config::FsScope scope;
  Fake fake;
  EXPECT_FALSE(run(scope, fake, "open_url", {{"url", "mailto:a@b.example?attach=/etc/passwd&body=x"}}).is_error());
  ASSERT_EQ(fake.opened.size(), 1u);
  EXPECT_EQ(fake.opened[0], "mailto:a@b.example?body=x");
  EXPECT_TRUE(run(scope, fake, "open_url", {{"url", "mailto:?attach=/etc/passwd"}}).is_error());
  EXPECT_EQ(fake.opened.size(), 1u);
}

TEST(Opener, ProgramsAndLaunchersAreNotOpened) {
  char tmpl[] = "/tmp/kolmo-open-XXXXXX";
  std::string root = mkdtemp(tmpl);
  kolmo::config::FsScope scope;
  scope.allow_directory(root, true);
  auto write = [&](const std::string& name, const std::string& text, int mode) {
    std::ofstream(root + "/" + name) << text;
    chmod((root + "/" + name).c_str(), mode);
  };
  write("page.html", "<!doctype html><p>x</p>", 0644);
  write("plan.zvl", "<?xml version=\"1.0\"?><plan/>", 0600);
  write("run.sh", "#!/bin/sh\necho hi\n", 0755);            // executable bits
  write("run-noexec.sh", "#!/bin/sh\necho hi\n", 0644);     // a script by its content and name
  write("script.txt", "#!/bin/sh\necho hi\n", 0644);        // a script by its content alone
  write("start.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", 0644);
  write("launcher", "[Desktop Entry]\nType=Application\nExec=sh\n", 0644);
  write("prog.exe", "MZ\x90", 0644);
  std::filesystem::create_directories(root + "/folder");
  struct Case {
    const char* name;
    bool opened;
  } cases[] = {
      {"page.html", true},       {"plan.zvl", true},       {"folder", true},
      {"run.sh", false},         {"run-noexec.sh", false}, {"script.txt", false},
      {"start.desktop", false},  {"launcher", false},      {"prog.exe", false},
  };
  for (const auto& c : cases) {
    Fake fake;
    Result r = run(scope, fake, "open_path", {{"path", root + "/" + c.name}});
    EXPECT_EQ(!r.is_error(), c.opened) << c.name << ": " << r.error;
    EXPECT_EQ(fake.opened.size(), c.opened ? 1u : 0u) << c.name;
    if (!c.opened) EXPECT_NE(r.error.find("will not open a program or launcher"), std::string::npos) << r.error;
  }
  stdfs::remove_all(root);
}

}  // namespace
