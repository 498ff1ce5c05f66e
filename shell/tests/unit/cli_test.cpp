#include "lib/cli.h"
#include "lib/diag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kolmo::shell {
namespace {

const std::string kLocal = "http://127.0.0.1:9090/kolmo/";

struct CliCase {
  const char* name;
  std::vector<std::string> args;  // without the program path
  std::optional<std::string> server;
  std::vector<std::string> files;
};

class CliTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTable, Parses) {
  const CliCase& c = GetParam();
  std::vector<std::string> argv{"/usr/bin/kolmo_app"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  CliArgs got = parse_cli_args(argv, kLocal);
  EXPECT_EQ(got.server_override, c.server);
  EXPECT_EQ(got.files, c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliTable,
    ::testing::Values(
        CliCase{"last_server_wins", {"--server", "A", "--server=B", "x.zvl"}, "B", {"x.zvl"}},
        CliCase{"lone_server", {"--server"}, std::nullopt, {}},
        CliCase{"server_takes_an_option", {"--server", "--local-server"}, "--local-server", {}},
        CliCase{"unknown_options_ignored", {"-v", "--foo", "plan.zvl"}, std::nullopt, {"plan.zvl"}},
        CliCase{"empty_argument_is_a_file", {""}, std::nullopt, {""}},
        CliCase{"empty_attached_override", {"--server="}, "", {}},
        CliCase{"local_server", {"a.zvl", "--local-server", "b.zvl"}, kLocal, {"a.zvl", "b.zvl"}},
        CliCase{"local_then_server", {"--local-server", "--server=http://h"}, "http://h", {}},
        CliCase{"lone_dash_ignored", {"-", "p"}, std::nullopt, {"p"}},
        CliCase{"relative_paths_stay", {"../a.zvl", "/abs/b.zvl"}, std::nullopt,
                {"../a.zvl", "/abs/b.zvl"}},
        CliCase{"no_arguments", {}, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliArgs, ProgramPathOnlyOrNothing) {
  EXPECT_TRUE(parse_cli_args({}, kLocal).files.empty());
  EXPECT_FALSE(parse_cli_args({"prog"}, kLocal).server_override.has_value());
}

TEST(Utf8, Validation) {
  struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain.zvl", true},
      {"Gleis\xc3\xa4.zvl", true},
      {"\xe5\x8a\xa0.zvl", true},
      {"\xf0\x9f\x9a\x82", true},
      {"bad\xff.zvl", false},
      {"\xc3", false},               // truncated
      {"\xc0\xaf", false},           // overlong
      {"\xed\xa0\x80", false},       // surrogate
      {"\xf4\x90\x80\x80", false},   // above U+10FFFF
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kolmo::shell

namespace kolmo::shell {
namespace {

TEST(LaunchOpening, UnreadablePlansAreRefusedAndOnlyTheFirstFewOpen) {
  auto refusal = [](const std::string& p) { return p.back() == '/' ? std::string("is a folder, not a plan") : std::string(); };
  auto names = [](int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i < to; ++i) v.push_back("/p/" + std::to_string(i) + ".zvl");
    return v;
  };
  LaunchOpening few = plan_launch_opening(names(0, 4), refusal);
  EXPECT_EQ(few.windows, names(0, 4));
  EXPECT_TRUE(few.left.empty());
  EXPECT_EQ(launch_notice(few), "");

  // Refused paths take no place among the windows.
  std::vector<std::string> many = names(0, 20);
  many.insert(many.begin() + 2, "/p/sub/");
  LaunchOpening lots = plan_launch_opening(many, refusal);
  EXPECT_EQ(lots.windows, names(0, 4));
  EXPECT_EQ(lots.left, names(4, 20));
  ASSERT_EQ(lots.refused.size(), 1u);
  EXPECT_EQ(lots.refused[0].first, "/p/sub/");
  const std::string notice = launch_notice(lots);
  EXPECT_EQ(notice.substr(0, notice.find("\n\n")), "/p/sub/: is a folder, not a plan");
  EXPECT_NE(notice.find("16 more plans were not opened: at most 4 open at once"), std::string::npos) << notice;
  EXPECT_NE(notice.find("/p/13.zvl\nand 6 more"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("/p/14.zvl"), std::string::npos) << notice;
}

// A folder of the cases plan_refusal tells apart, made afresh for each run.
class PlanRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kolmo-refusal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, size_t size) {
    const std::string p = dir_ + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      EXPECT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(size)), 0);
      std::fclose(f);
    }
    return p;
  }
  std::string dir_;
};

TEST_F(PlanRefusal, NamesWhyAHandedPathCannotBeReadWithoutWaitingOnIt) {
  constexpr uint64_t kMax = uint64_t(1) << 20;
  const std::string fifo = dir_ + "/pipe.zvl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_ + "/link.zvl";
  ASSERT_EQ(::symlink(file("target.zvl", 10).c_str(), link.c_str()), 0);
  const std::string to_pipe = dir_ + "/to-pipe.zvl";
  ASSERT_EQ(::symlink(fifo.c_str(), to_pipe.c_str()), 0);
  struct Case {
    std::string path, why;
  };
  const std::vector<Case> cases = {
      {file("plan.zvl", 100), ""},
      {file("empty.zvl", 0), ""},
      {file("limit.zvl", kMax), ""},
      {link, ""},
      {file("big.zvl", kMax + 1), "is larger than 1 MiB, the most that is read at once"},
      {fifo, "is not a regular file"},
      {to_pipe, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir_, "is a folder, not a plan"},
      {dir_ + "/missing.zvl", "does not exist"},
      {"", "no file is named"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_refusal(c.path, kMax), c.why) << c.path;
  if (::geteuid() != 0) {
    const std::string locked = file("locked.zvl", 10);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(plan_refusal(locked, kMax), std::strerror(EACCES));
  }
}

}  // namespace
}  // namespace kolmo::shell

TEST(Diagnostics, NamesCannotForgeLinesOfTheirOwn) {
  using kolmo::shell::printable;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plan.zvl", "plan.zvl"},
      {"a\nkolmo-shell: forged", "a\\nkolmo-shell: forged"},
      {"tab\tand\rreturn", "tab\\tand\\rreturn"},
      {std::string("nul\0esc\x1b[2J", 11), "nul\\x00esc\\x1B[2J"},
      {"\xc2\x85next line", "\\u0085next line"},
      {"sep\xe2\x80\xa8" "arated", "sep\\u2028arated"},
      {"bad\xff.zvl", "bad\xef\xbf\xbd.zvl"},
      {"Gleis\xc3\xa4nderung", "Gleis\xc3\xa4nderung"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.in), c.out) << c.in;
    EXPECT_EQ(printable(printable(c.in)), c.out) << "twice: " << c.in;
  }
  // Every diagnostic is one line, whatever the names in it hold.
  ::testing::internal::CaptureStderr();
  kolmo::shell::diag("kolmo-shell: cannot open /tmp/x\nkolmo-shell: server override active: evil");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "kolmo-shell: cannot open /tmp/x\\nkolmo-shell: server override active: evil\n");
}
