#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "print_pdf/print_internal.h"

using namespace kolmo::hostops::detail;

TEST(PrintPaper, SheetPicksStandardPaperOrCustomKolmo) {
  struct Case {
    double width, height;
    const char* name;
    GtkPageOrientation orientation;
  };
  const Case cases[] = {
      {210, 297, "iso_a4", GTK_PAGE_ORIENTATION_PORTRAIT},
      {297, 210, "iso_a4", GTK_PAGE_ORIENTATION_LANDSCAPE},
      {210.6, 296.6, "iso_a4", GTK_PAGE_ORIENTATION_PORTRAIT},
      {296.1, 209.1, "iso_a4", GTK_PAGE_ORIENTATION_LANDSCAPE},
      {420, 297, "iso_a3", GTK_PAGE_ORIENTATION_LANDSCAPE},
      {212, 297, "kolmo", GTK_PAGE_ORIENTATION_PORTRAIT},
      {211, 297, "kolmo", GTK_PAGE_ORIENTATION_PORTRAIT},  // exactly 1 mm off is no match
      {500, 500, "kolmo", GTK_PAGE_ORIENTATION_PORTRAIT},  // square counts as portrait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GtkPageSetup* setup = make_page_setup(c.width, c.height);
    GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup);
    EXPECT_STREQ(gtk_paper_size_get_name(paper), c.name);
    EXPECT_EQ(gtk_page_setup_get_orientation(setup), c.orientation);
    EXPECT_NEAR(gtk_paper_size_get_width(paper, GTK_UNIT_MM), std::min(c.width, c.height), 1.0);
    EXPECT_NEAR(gtk_paper_size_get_height(paper, GTK_UNIT_MM), std::max(c.width, c.height), 1.0);
    if (std::string(c.name) == "kolmo") {
      EXPECT_TRUE(gtk_paper_size_is_custom(paper));
      EXPECT_STREQ(gtk_paper_size_get_display_name(paper), "Kolmo");
      EXPECT_DOUBLE_EQ(gtk_paper_size_get_width(paper, GTK_UNIT_MM), std::min(c.width, c.height));
    }
    g_object_unref(setup);
  }
}

TEST(PrintTempFile, WritesExclusivePrivateFileAndReportsFailures) {
  gchar* folder = g_dir_make_tmp("kolmo-hostops-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  const std::vector<uint8_t> pdf = {'%', 'P', 'D', 'F', 0, 1, 2};
  std::string error;
  auto first = write_temporary_pdf(folder, pdf, &error);
  auto second = write_temporary_pdf(folder, pdf, &error);
  ASSERT_TRUE(first && second) << error;
  EXPECT_NE(*first, *second);
  gchar* base_name = g_path_get_basename(first->c_str());
  const std::string base = base_name;
  g_free(base_name);
  EXPECT_EQ(base.rfind("kolmo-print-", 0), 0u);
  EXPECT_EQ(base.substr(base.size() - 4), ".pdf");
  GStatBuf st;
  ASSERT_EQ(g_stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  gchar* contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(first->c_str(), &contents, &length, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(contents, contents + length), pdf);
  g_free(contents);
  g_remove(first->c_str());
  g_remove(second->c_str());

  const std::string missing = std::string(folder) + "/no-such-folder";
  EXPECT_FALSE(write_temporary_pdf(missing, pdf, &error));
  EXPECT_EQ(error.rfind("could not write " + missing + "/kolmo-print-", 0), 0u) << error;
  EXPECT_NE(error.find(": No such file or directory"), std::string::npos) << error;
  g_rmdir(folder);
  g_free(folder);
}
