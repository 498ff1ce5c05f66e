// Entry of the host tests: they need a display (run them under a virtual X server) and get a
// private temporary folder, so leftovers of a print can be seen.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "host_env.h"

namespace {

std::string g_temp_dir;

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display; run under xvfb-run";
  }
};

}  // namespace

const std::string& host_test_temp_dir() { return g_temp_dir; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before anything asks GLib for the temporary folder, which it reads only once.
  char templ[] = "/tmp/kolmo-host-tests-XXXXXX";
  if (!g_mkdtemp(templ)) return 2;
  g_temp_dir = templ;
  setenv("TMPDIR", templ, 1);
  // Only the print-to-file printer: no print server is needed or waited for.
  setenv("GTK_PRINT_BACKENDS", "file", 1);
  ::testing::AddGlobalTestEnvironment(new GtkEnvironment);
  const int status = RUN_ALL_TESTS();
  g_rmdir(templ);  // stays behind only when a test left something in it
  return status;
}
