// The real screenshot tools against the virtual X server.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "host_env.h"
#include "screenshot/screenshot.h"

using kolmo::hostops::capture_screenshot;

namespace {

uint32_t read_u32_be(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         uint32_t{b[at + 3]};
}

}  // namespace

TEST(ScreenshotHost, CapturesThePngOfTheWholeScreen) {
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(capture_screenshot(&png, &error)) << error;
  ASSERT_GE(png.size(), 24u);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
  // The first chunk is IHDR with the image size.
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkScreen* screen = gdk_screen_get_default();
  EXPECT_EQ(read_u32_be(png, 16), static_cast<uint32_t>(gdk_screen_get_width(screen)));
  EXPECT_EQ(read_u32_be(png, 20), static_cast<uint32_t>(gdk_screen_get_height(screen)));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST(ScreenshotHost, NoToolOnThePathGivesTheStartError) {
  gchar* empty = g_dir_make_tmp("kolmo-empty-path-XXXXXX", nullptr);
  ASSERT_NE(empty, nullptr);
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", empty, 1);
  std::vector<uint8_t> png;
  std::string error;
  const bool ok = capture_screenshot(&png, &error);
  setenv("PATH", saved.c_str(), 1);
  g_rmdir(empty);
  g_free(empty);
  EXPECT_FALSE(ok);
  const std::string prefix = "failed to invoke gnome-screenshot: ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_NE(error.find("gnome-screenshot", prefix.size()), std::string::npos) << error;
  EXPECT_TRUE(png.empty());
}
