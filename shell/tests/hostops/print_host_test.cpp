// Whole print runs through the GTK print machinery, answered by the test hooks.
#include <cairo-pdf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <regex>

#include "host_env.h"
#include "print_pdf/print_internal.h"
#include "print_pdf/print_pdf.h"

using namespace kolmo::hostops;

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// A PDF with `pages` pages of width x height mm, each with a frame drawn on it.
std::vector<uint8_t> make_pdf(double width_mm, double height_mm, int pages) {
  std::vector<uint8_t> out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, width_mm * kPointsPerMm, height_mm * kPointsPerMm);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_rectangle(cr, 10, 10, width_mm * kPointsPerMm - 20, height_mm * kPointsPerMm - 20);
    cairo_stroke(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

struct Outcome {
  bool called_inside = false;  // done ran before print_pdf returned
  int calls = 0;
  std::optional<std::string> error;
};

// Runs one print and the main loop until its answer (or a generous time-out).
Outcome run_print(PrintPdfRequest request) {
  Outcome outcome;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool returned = false;
  print_pdf(nullptr, std::move(request), [&](std::optional<std::string> error) {
    if (!returned) outcome.called_inside = true;
    ++outcome.calls;
    outcome.error = std::move(error);
    g_main_loop_quit(loop);
  });
  returned = true;
  const guint timer = g_timeout_add_seconds(
      30,
      [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  if (outcome.calls == 0) g_main_loop_run(loop);
  g_source_remove(timer);
  // Let anything still queued run, to see that no second answer comes.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop);
  return outcome;
}

std::vector<std::string> leftover_print_files() {
  std::vector<std::string> found;
  GDir* dir = g_dir_open(host_test_temp_dir().c_str(), 0, nullptr);
  if (!dir) return found;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "kolmo-print-")) found.emplace_back(name);
  }
  g_dir_close(dir);
  return found;
}

struct PdfInfo {
  double width_pt = 0, height_pt = 0;
  int pages = 0;
};

std::optional<PdfInfo> pdfinfo(const std::string& path) {
  const gchar* argv[] = {"pdfinfo", path.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  const std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  std::smatch m;
  PdfInfo info;
  if (!std::regex_search(text, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)"))) {
    return std::nullopt;
  }
  info.width_pt = std::stod(m[1]);
  info.height_pt = std::stod(m[2]);
  if (std::regex_search(text, m, std::regex(R"(Pages:\s+([0-9]+))"))) info.pages = std::stoi(m[1]);
  return info;
}

class PrintHost : public ::testing::Test {
 protected:
  void SetUp() override { detail::forget_print_settings(); }
  void TearDown() override {
    set_print_test_hooks(std::nullopt);
    detail::forget_print_settings();
  }
};

}  // namespace

TEST_F(PrintHost, PrintToFileKeepsTheRequestedPageSize) {
  struct Case {
    double width, height;
    int pages;
  };
  const Case cases[] = {{210, 297, 1}, {297, 210, 2}, {100, 150.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string target = host_test_temp_dir() + "/printed.pdf";
    set_print_test_hooks(PrintTestHooks{target, false});
    PrintPdfRequest request;
    request.title = "Plan";
    request.width_mm = c.width;
    request.height_mm = c.height;
    request.pdf = make_pdf(c.width, c.height, c.pages);

    const Outcome outcome = run_print(std::move(request));
    EXPECT_FALSE(outcome.called_inside);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, std::nullopt) << *outcome.error;
    EXPECT_TRUE(leftover_print_files().empty());

    auto info = pdfinfo(target);
    ASSERT_TRUE(info.has_value()) << "pdfinfo could not read " << target;
    EXPECT_NEAR(info->width_pt, c.width * kPointsPerMm, 0.01);
    EXPECT_NEAR(info->height_pt, c.height * kPointsPerMm, 0.01);
    EXPECT_EQ(info->pages, c.pages);
    g_remove(target.c_str());
  }
}

TEST_F(PrintHost, ConfirmedSettingsAreRememberedButTheNextSheetWins) {
  const std::string target = host_test_temp_dir() + "/first.pdf";
  set_print_test_hooks(PrintTestHooks{target, false});
  PrintPdfRequest request;
  request.width_mm = 210;
  request.height_mm = 297;
  request.pdf = make_pdf(210, 297, 1);
  ASSERT_EQ(run_print(std::move(request)).error, std::nullopt);
  g_remove(target.c_str());

  GtkPrintSettings* remembered = detail::remembered_print_settings();
  ASSERT_NE(remembered, nullptr);
  const char* printer = gtk_print_settings_get_printer(remembered);
  ASSERT_NE(printer, nullptr);
  const std::string printer_name = printer;

  // The next job is landscape on a custom sheet: same printer and options, its own paper.
  GtkPageSetup* setup = detail::make_page_setup(400, 250);
  GtkPrintSettings* next = detail::initial_print_settings(setup);
  EXPECT_EQ(std::string(gtk_print_settings_get_printer(next)), printer_name);
  EXPECT_STREQ(gtk_print_settings_get(next, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT), "pdf");
  EXPECT_EQ(gtk_print_settings_get_orientation(next), GTK_PAGE_ORIENTATION_LANDSCAPE);
  GtkPaperSize* paper = gtk_print_settings_get_paper_size(next);
  ASSERT_NE(paper, nullptr);
  EXPECT_NEAR(gtk_paper_size_get_width(paper, GTK_UNIT_MM), 250, 0.01);
  EXPECT_NEAR(gtk_paper_size_get_height(paper, GTK_UNIT_MM), 400, 0.01);
  gtk_paper_size_free(paper);
  // Printing to a file again proposes the new job's name in the folder printed to last.
  g_object_unref(next);
  next = detail::initial_print_settings(setup, "Kolmo - station");
  gchar* proposed = g_filename_from_uri(gtk_print_settings_get(next, GTK_PRINT_SETTINGS_OUTPUT_URI), nullptr, nullptr);
  ASSERT_NE(proposed, nullptr);
  EXPECT_EQ(std::string(proposed), host_test_temp_dir() + "/Kolmo - station.pdf");
  g_free(proposed);
  g_object_unref(next);
  g_object_unref(setup);
  // The remembered copy itself still holds the first job's sheet.
  EXPECT_EQ(gtk_print_settings_get_orientation(remembered), GTK_PAGE_ORIENTATION_PORTRAIT);
}

TEST_F(PrintHost, CancelAnswersNullLeavesNoFileAndRemembersNothing) {
  set_print_test_hooks(PrintTestHooks{std::nullopt, true});
  PrintPdfRequest request;
  request.width_mm = 297;
  request.height_mm = 210;
  request.pdf = make_pdf(297, 210, 1);
  const Outcome outcome = run_print(std::move(request));
  EXPECT_FALSE(outcome.called_inside);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(leftover_print_files().empty());
  EXPECT_EQ(detail::remembered_print_settings(), nullptr);
}

TEST_F(PrintHost, FailedJobAnswersGtkErrorAndStillRemovesTheFile) {
  const std::string target = host_test_temp_dir() + "/missing-folder/out.pdf";
  set_print_test_hooks(PrintTestHooks{target, false});
  PrintPdfRequest request;
  request.width_mm = 210;
  request.height_mm = 297;
  request.pdf = make_pdf(210, 297, 1);
  const Outcome outcome = run_print(std::move(request));
  EXPECT_EQ(outcome.calls, 1);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_FALSE(outcome.error->empty());
  EXPECT_TRUE(leftover_print_files().empty());
  EXPECT_FALSE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS));
}

namespace {

// The print dialog that print_pdf opened, or null.
GtkPrintUnixDialog* open_print_dialog() {
  GtkPrintUnixDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_PRINT_UNIX_DIALOG(l->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Iterates the main loop until `ready` holds or `seconds` have passed.
template <typename F>
bool spin_until(F ready, double seconds = 10) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!ready() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  return ready();
}

}  // namespace

TEST_F(PrintHost, DialogIsSetUpFromTheSheetAndAnswersOnce) {
  // First run (through the hooks) confirms the print-to-file printer; the second opens the real
  // dialog, which must come up with that printer but the new job's sheet.
  const std::string first_target = host_test_temp_dir() + "/first.pdf";
  set_print_test_hooks(PrintTestHooks{first_target, false});
  PrintPdfRequest first;
  first.width_mm = 210;
  first.height_mm = 297;
  first.pdf = make_pdf(210, 297, 1);
  ASSERT_EQ(run_print(std::move(first)).error, std::nullopt);
  g_remove(first_target.c_str());
  set_print_test_hooks(std::nullopt);

  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  int calls = 0;
  std::optional<std::string> answer;
  PrintPdfRequest second;
  second.title = "Second";
  second.width_mm = 297;
  second.height_mm = 210;
  second.pdf = make_pdf(297, 210, 1);
  print_pdf(GTK_WINDOW(parent), std::move(second), [&](std::optional<std::string> error) {
    ++calls;
    answer = std::move(error);
  });

  GtkPrintUnixDialog* dialog = open_print_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(leftover_print_files().size(), 1u);  // the file exists while the dialog is open
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
  EXPECT_EQ(gtk_print_unix_dialog_get_manual_capabilities(dialog),
            GTK_PRINT_CAPABILITY_GENERATE_PDF);
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
  EXPECT_STREQ(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)), "iso_a4");
  EXPECT_EQ(gtk_page_setup_get_orientation(setup), GTK_PAGE_ORIENTATION_LANDSCAPE);

  ASSERT_TRUE(spin_until([&] { return gtk_print_unix_dialog_get_selected_printer(dialog); }))
      << "the remembered printer was not selected";
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  EXPECT_STREQ(gtk_printer_get_name(printer),
               gtk_print_settings_get_printer(detail::remembered_print_settings()));

  // The remembered options include where the file goes: the first run's folder, with this
  // job's name (the first file is not written over).
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([&] { return calls > 0; }));
  spin_until([] { return false; }, 0.3);  // no second answer may follow
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer, std::nullopt) << *answer;
  EXPECT_EQ(open_print_dialog(), nullptr);
  EXPECT_TRUE(leftover_print_files().empty());
  const std::string second_target = host_test_temp_dir() + "/Second.pdf";
  auto info = pdfinfo(second_target);
  ASSERT_TRUE(info.has_value());
  EXPECT_NEAR(info->width_pt, 297 * kPointsPerMm, 0.01);
  EXPECT_NEAR(info->height_pt, 210 * kPointsPerMm, 0.01);
  g_remove(second_target.c_str());
  gtk_widget_destroy(parent);
}

TEST_F(PrintHost, ClosingTheRealDialogAnswersNull) {
  PrintPdfRequest request;
  request.width_mm = 100;
  request.height_mm = 100;
  request.pdf = make_pdf(100, 100, 1);
  int calls = 0;
  std::optional<std::string> answer = "not answered";
  print_pdf(nullptr, std::move(request), [&](std::optional<std::string> error) {
    ++calls;
    answer = std::move(error);
  });
  GtkPrintUnixDialog* dialog = open_print_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_paper_size_get_name(
                   gtk_page_setup_get_paper_size(gtk_print_unix_dialog_get_page_setup(dialog))),
               "kolmo");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(spin_until([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_TRUE(leftover_print_files().empty());
  EXPECT_EQ(detail::remembered_print_settings(), nullptr);
}

TEST_F(PrintHost, DialogDestroyedWithoutAnswerReportsItWentAway) {
  PrintPdfRequest request;
  request.width_mm = 210;
  request.height_mm = 297;
  request.pdf = make_pdf(210, 297, 1);
  int calls = 0;
  std::optional<std::string> answer;
  print_pdf(nullptr, std::move(request), [&](std::optional<std::string> error) {
    ++calls;
    answer = std::move(error);
  });
  GtkPrintUnixDialog* dialog = open_print_dialog();
  ASSERT_NE(dialog, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  spin_until([&] { return calls > 0; }, 2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer, std::optional<std::string>("the print dialog went away"));
  EXPECT_TRUE(leftover_print_files().empty());
}

TEST_F(PrintHost, PrintToFileProposesThePlanAsAPdfInTheUsersFolderNotTheWorkingFolder) {
  detail::forget_print_settings();
  GtkPageSetup* setup = detail::make_page_setup(210, 297);
  GtkPrintSettings* settings = detail::initial_print_settings(setup, "Kolmo - oval");
  gchar* proposed = g_filename_from_uri(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI), nullptr, nullptr);
  ASSERT_NE(proposed, nullptr);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const std::string folder =
      documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
  EXPECT_EQ(std::string(proposed), folder + "/Kolmo - oval.pdf");
  g_free(proposed);
  g_object_unref(settings);
  g_object_unref(setup);
}

TEST(PrintFileName, IsTheTitleMadeAFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Kolmo - oval", "Kolmo - oval.pdf"},
      {"", "plan.pdf"},
      {" . ", "plan.pdf"},
      {"a/b\\c", "a_b_c.pdf"},
      {"..hidden", "hidden.pdf"},
      {"line\nbreak\t", "line_break_.pdf"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(detail::print_file_name(title), name) << title;
}
