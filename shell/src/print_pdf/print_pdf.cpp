// Printing a finished PDF through the GTK print dialog.
#include "print_pdf/print_pdf.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "print_pdf/print_internal.h"

namespace kolmo::hostops {

namespace {

// Main-thread data: the settings of the last confirmed dialog, and the test switch.
GtkPrintSettings* g_remembered = nullptr;
std::optional<PrintTestHooks> g_hooks;

// One print from the written file to the single answer. Whoever drops the last reference
// without having answered (the dialog destroyed without a response, a job whose callback never
// ran) answers "the print dialog went away".
class PrintRun {
 public:
  PrintRun(std::string temp_path, std::string title,
           std::function<void(std::optional<std::string>)> done)
      : temp_path_(std::move(temp_path)), title_(std::move(title)), done_(std::move(done)) {}
  ~PrintRun() { finish(std::string("the print dialog went away")); }
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  // The first result stands; later ones are dropped. The file goes before the answer, so a
  // caller that looks for it afterwards finds nothing.
  void finish(std::optional<std::string> result) {
    if (finished_) return;
    finished_ = true;
    if (!temp_path_.empty()) g_remove(temp_path_.c_str());
    auto done = std::move(done_);
    if (done) done(std::move(result));
  }

  const std::string& temp_path() const { return temp_path_; }
  const std::string& title() const { return title_; }

 private:
  std::string temp_path_;
  std::string title_;
  std::function<void(std::optional<std::string>)> done_;
  bool finished_ = false;
};

using RunRef = std::shared_ptr<PrintRun>;

RunRef* new_ref(const RunRef& run) { return new RunRef(run); }
void free_ref(gpointer data) { delete static_cast<RunRef*>(data); }
void free_ref_closure(gpointer data, GClosure*) { free_ref(data); }

// Calls `fn` from the main loop, once.
void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void job_sent(GtkPrintJob*, gpointer data, const GError* error) {
  RunRef& run = *static_cast<RunRef*>(data);
  if (error)
    run->finish(std::string(error->message));
  else
    run->finish(std::nullopt);
}

// The user confirmed with `printer`: remember the settings and hand the file to the printer.
void send_to_printer(const RunRef& run, GtkPrinter* printer, GtkPrintSettings* settings,
                     GtkPageSetup* page_setup) {
  if (!printer) {
    run->finish(std::nullopt);  // nothing to print to; the dialog just ended
    return;
  }
  if (g_remembered) g_object_unref(g_remembered);
  g_remembered = gtk_print_settings_copy(settings);

  GtkPrintJob* job = gtk_print_job_new(run->title().c_str(), printer, settings, page_setup);
  GError* error = nullptr;
  if (!gtk_print_job_set_source_file(job, run->temp_path().c_str(), &error)) {
    run->finish(std::string(error ? error->message : "the print job refused the file"));
    g_clear_error(&error);
    g_object_unref(job);
    return;
  }
  gtk_print_job_send(job, job_sent, new_ref(run), free_ref);
  g_object_unref(job);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  RunRef run = *static_cast<RunRef*>(data);
  if (response == GTK_RESPONSE_OK) {
    GtkPrintUnixDialog* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
    send_to_printer(run, gtk_print_unix_dialog_get_selected_printer(unix_dialog), settings,
                    gtk_print_unix_dialog_get_page_setup(unix_dialog));
    g_object_unref(settings);
  } else {
    run->finish(std::nullopt);  // cancelled or closed
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The virtual printer of GTK's print-to-file backend, or null. Waits for the printer list.
GtkPrinter* find_file_printer() {
  GtkPrinter* found = nullptr;
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        GtkPrintBackend* backend = gtk_printer_get_backend(printer);
        if (backend && std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") == 0) {
          *static_cast<GtkPrinter**>(data) = GTK_PRINTER(g_object_ref(printer));
          return TRUE;
        }
        return FALSE;
      },
      &found, nullptr, TRUE);
  return found;
}

// Test runs: the dialog exists but is answered by the hooks instead of a person.
void answer_by_hooks(const PrintTestHooks& hooks, GtkWidget* dialog, const RunRef& run) {
  if (hooks.cancel || !hooks.print_to_file) {
    post([dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
    return;
  }
  const std::string target = *hooks.print_to_file;
  post([dialog, run, target] {
    GtkPrintUnixDialog* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrinter* printer = find_file_printer();
    if (!printer) {
      run->finish(std::string("no print-to-file printer is available"));
      gtk_widget_destroy(dialog);
      return;
    }
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
    gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    gchar* absolute = g_canonicalize_filename(target.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);
    send_to_printer(run, printer, settings, gtk_print_unix_dialog_get_page_setup(unix_dialog));
    g_object_unref(settings);
    g_object_unref(printer);
    gtk_widget_destroy(dialog);
  });
}

}  // namespace

namespace detail {

GtkPaperSize* match_paper_size(double width_mm, double height_mm) {
  const double short_side = std::min(width_mm, height_mm);
  const double long_side = std::max(width_mm, height_mm);
  GList* sizes = gtk_paper_size_get_paper_sizes(FALSE);
  GtkPaperSize* match = nullptr;
  for (GList* l = sizes; l; l = l->next) {
    auto* size = static_cast<GtkPaperSize*>(l->data);
    if (std::fabs(gtk_paper_size_get_width(size, GTK_UNIT_MM) - short_side) < 1.0 &&
        std::fabs(gtk_paper_size_get_height(size, GTK_UNIT_MM) - long_side) < 1.0) {
      match = gtk_paper_size_copy(size);
      break;
    }
  }
  g_list_free_full(sizes, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
  if (match) return match;
  return gtk_paper_size_new_custom("kolmo", "Kolmo", short_side, long_side, GTK_UNIT_MM);
}

GtkPageSetup* make_page_setup(double width_mm, double height_mm) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = match_paper_size(width_mm, height_mm);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(
      setup, height_mm < width_mm ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

std::string print_file_name(const std::string& title) {
  std::string name;
  for (unsigned char c : title) name += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  const size_t first = name.find_first_not_of(" .");
  const size_t last = name.find_last_not_of(" .");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  return (name.empty() ? std::string("plan") : name) + ".pdf";
}

namespace {

// The folder "Print to File" proposes: that of the last file printed to, else the user's
// documents folder, else the home folder (the toolkit's own default is the working folder).
std::string print_file_folder(GtkPrintSettings* settings) {
  if (const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
    if (gchar* file = g_filename_from_uri(uri, nullptr, nullptr)) {
      gchar* folder = g_path_get_dirname(file);
      std::string out = folder;
      g_free(folder);
      g_free(file);
      if (g_file_test(out.c_str(), G_FILE_TEST_IS_DIR)) return out;
    }
  }
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

}  // namespace

GtkPrintSettings* initial_print_settings(GtkPageSetup* page_setup, const std::string& title) {
  GtkPrintSettings* settings =
      g_remembered ? gtk_print_settings_copy(g_remembered) : gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(page_setup));
  gtk_print_settings_set_orientation(settings, gtk_page_setup_get_orientation(page_setup));
  gchar* path = g_build_filename(print_file_folder(settings).c_str(), print_file_name(title).c_str(), nullptr);
  if (gchar* uri = g_filename_to_uri(path, nullptr, nullptr)) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  }
  g_free(path);
  return settings;
}

GtkPrintSettings* remembered_print_settings() { return g_remembered; }

void forget_print_settings() { g_clear_object(&g_remembered); }

std::optional<std::string> write_temporary_pdf(const std::string& folder,
                                               std::span<const uint8_t> pdf, std::string* error) {
  std::string path = folder + "/kolmo-print-XXXXXX.pdf";
  auto fail = [&](int err) -> std::optional<std::string> {
    if (error) *error = "could not write " + path + ": " + g_strerror(err);
    return std::nullopt;
  };
  const int fd = g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  size_t written = 0;
  while (written < pdf.size()) {
    const ssize_t n = ::write(fd, pdf.data() + written, pdf.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      g_remove(path.c_str());
      return fail(err);
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    g_remove(path.c_str());
    return fail(err);
  }
  return path;
}

}  // namespace detail

void set_print_test_hooks(std::optional<PrintTestHooks> hooks) { g_hooks = std::move(hooks); }

void print_pdf(GtkWindow* parent, PrintPdfRequest request,
               std::function<void(std::optional<std::string> error)> done) {
  std::string error;
  auto path = detail::write_temporary_pdf(g_get_tmp_dir(), request.pdf, &error);
  if (!path) {
    post([done = std::move(done), error] { done(error); });
    return;
  }
  // The bytes are in the file now; the copy in memory is not needed any more.
  request.pdf.clear();
  request.pdf.shrink_to_fit();

  auto run = std::make_shared<PrintRun>(*path, request.title, std::move(done));

  GtkPageSetup* page_setup = detail::make_page_setup(request.width_mm, request.height_mm);
  GtkPrintSettings* settings = detail::initial_print_settings(page_setup, request.title);

  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  GtkPrintUnixDialog* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_page_setup(unix_dialog, page_setup);
  gtk_print_unix_dialog_set_settings(unix_dialog, settings);
  gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
  g_object_unref(settings);
  g_object_unref(page_setup);

  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new_ref(run), free_ref_closure,
                        static_cast<GConnectFlags>(0));

  if (g_hooks) {
    answer_by_hooks(*g_hooks, dialog, run);
    return;
  }
  gtk_widget_show(dialog);
}

}  // namespace kolmo::hostops
