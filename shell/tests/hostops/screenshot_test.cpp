// The screenshot tool chain, run against stand-in programs on a private PATH.
#include "screenshot/screenshot.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>

using kolmo::hostops::detail::capture_screenshot_in;

namespace {

const char kPngSignature[] = "\\211PNG\\r\\n\\032\\n";  // as printf wants it

// Writes an executable shell script; only shell built-ins are used, as PATH holds nothing else.
void write_tool(const std::string& dir, const char* name, const std::string& body) {
  const std::string path = dir + "/" + name;
  const std::string script = "#!/bin/sh\n" + body + "\n";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), script.c_str(), -1, nullptr));
  ASSERT_EQ(g_chmod(path.c_str(), 0755), 0);
}

bool is_empty_dir(const std::string& dir) {
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return false;
  const bool empty = g_dir_read_name(d) == nullptr;
  g_dir_close(d);
  return empty;
}

class ScreenshotTools : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* bin = g_dir_make_tmp("kolmo-tools-XXXXXX", nullptr);
    gchar* tmp = g_dir_make_tmp("kolmo-shots-XXXXXX", nullptr);
    ASSERT_TRUE(bin && tmp);
    bin_ = bin;
    tmp_ = tmp;
    g_free(bin);
    g_free(tmp);
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_path_)
      setenv("PATH", saved_path_->c_str(), 1);
    else
      unsetenv("PATH");
    for (const char* name : {"gnome-screenshot", "import", "args"}) {
      g_remove((bin_ + "/" + name).c_str());
    }
    g_rmdir(bin_.c_str());
    g_rmdir(tmp_.c_str());
  }

  std::string bin_;
  std::string tmp_;
  std::optional<std::string> saved_path_;
};

}  // namespace

TEST_F(ScreenshotTools, Outcomes) {
  struct Case {
    const char* name;
    std::optional<std::string> gnome_screenshot;  // script body, or not installed
    std::optional<std::string> import;
    bool ok;
    std::string error_prefix;  // whole text unless `exact` is false
    bool exact = true;
  };
  const std::string writes_png = std::string("printf '") + kPngSignature + "shot' > \"$2\"";
  const std::string import_writes_png = std::string("printf '") + kPngSignature + "shot' > \"$3\"";
  const Case cases[] = {
      {"gnome-screenshot works", writes_png, std::nullopt, true, ""},
      {"gnome-screenshot fails, import works", "printf boom >&2; exit 1", import_writes_png, true,
       ""},
      {"gnome-screenshot missing, import works", std::nullopt, import_writes_png, true, ""},
      {"gnome-screenshot fails, import missing", "printf boom >&2; exit 1", std::nullopt, false,
       "failed to invoke import: ", false},
      {"both fail: both standard errors", "printf boom >&2; exit 1",
       "printf 'no display' >&2; exit 1", false,
       "gnome-screenshot failed: boom import failed: no display"},
      {"invalid UTF-8 in standard error is replaced", "printf 'a\\377b' >&2; exit 2", "exit 1",
       false,
       "gnome-screenshot failed: a\xEF\xBF\xBD"
       "b import failed: "},
      {"gnome-screenshot missing, import fails", std::nullopt, "printf nope >&2; exit 1", false,
       "failed to invoke gnome-screenshot: ", false},
      {"neither installed", std::nullopt, std::nullopt, false,
       "failed to invoke gnome-screenshot: ", false},
      {"tool claims success but writes nothing", "exit 0", std::nullopt, false,
       "Failed to read screenshot file: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_remove((bin_ + "/gnome-screenshot").c_str());
    g_remove((bin_ + "/import").c_str());
    if (c.gnome_screenshot) write_tool(bin_, "gnome-screenshot", *c.gnome_screenshot);
    if (c.import) write_tool(bin_, "import", *c.import);

    std::vector<uint8_t> png;
    std::string error;
    const bool ok = capture_screenshot_in(tmp_, &png, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) {
      const std::string expected = std::string("\x89PNG\r\n\x1a\nshot");
      EXPECT_EQ(std::string(png.begin(), png.end()), expected);
    } else if (c.exact) {
      EXPECT_EQ(error, c.error_prefix);
    } else {
      EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
      EXPECT_GT(error.size(), c.error_prefix.size()) << "the cause is missing";
    }
    // Whatever happened, nothing is left in the temporary folder.
    EXPECT_TRUE(is_empty_dir(tmp_));
  }
}

TEST_F(ScreenshotTools, ToolsGetTheDocumentedArgumentsAndAPrivateFile) {
  // gnome-screenshot records its arguments and fails; import records its own and succeeds.
  write_tool(
      bin_, "gnome-screenshot",
      "printf '%s|' \"$@\" > \"" + bin_ + "/args\"; printf '\\n' >> \"" + bin_ + "/args\"; exit 1");
  write_tool(bin_, "import", "printf '%s|' \"$@\" >> \"" + bin_ + "/args\"; printf x > \"$3\"");
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(capture_screenshot_in(tmp_, &png, &error)) << error;
  gchar* contents = nullptr;
  ASSERT_TRUE(g_file_get_contents((bin_ + "/args").c_str(), &contents, nullptr, nullptr));
  const std::string args = contents;
  g_free(contents);
  const auto newline = args.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string first = args.substr(0, newline);
  const std::string second = args.substr(newline + 1);
  ASSERT_EQ(first.rfind("-f|", 0), 0u) << first;
  const std::string file = first.substr(3, first.size() - 4);
  EXPECT_EQ(second, "-window|root|" + file + "|");
  // <tmp>/kolmo_screenshot_XXXXXX/kolmo_screenshot_<ms>.png
  gchar* dir = g_path_get_dirname(file.c_str());
  gchar* parent = g_path_get_dirname(dir);
  gchar* dir_name = g_path_get_basename(dir);
  gchar* base = g_path_get_basename(file.c_str());
  EXPECT_EQ(std::string(parent), tmp_);
  EXPECT_EQ(std::string(dir_name).rfind("kolmo_screenshot_", 0), 0u);
  EXPECT_TRUE(g_regex_match_simple("^kolmo_screenshot_[0-9]+\\.png$", base, GRegexCompileFlags(0),
                                   GRegexMatchFlags(0)))
      << base;
  g_free(dir);
  g_free(parent);
  g_free(dir_name);
  g_free(base);
  EXPECT_EQ(png, std::vector<uint8_t>{'x'});
}
