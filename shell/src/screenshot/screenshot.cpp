#include "screenshot/screenshot.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace kolmo::hostops {

namespace {

// Outcome of running one external program.
struct RunResult {
  bool started = false;
  std::string start_error;  // why it could not be started
  bool succeeded = false;   // exited with status 0
  std::string stderr_text;  // its standard error, invalid UTF-8 replaced
};

RunResult run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  RunResult result;
  gchar* err_out = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  const gboolean ok =
      g_spawn_sync(nullptr, argv.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, &err_out, &wait_status, &error);
  if (!ok) {
    result.start_error = error ? error->message : "unknown error";
    g_clear_error(&error);
    g_free(err_out);
    return result;
  }
  result.started = true;
  result.succeeded = g_spawn_check_wait_status(wait_status, nullptr);
  if (err_out) {
    gchar* valid = g_utf8_make_valid(err_out, -1);
    result.stderr_text = valid;
    g_free(valid);
    g_free(err_out);
  }
  return result;
}

// A private folder (mode 0700, unpredictable name) holding the screenshot file; removed with
// whatever a tool left in it.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& root) {
    std::string templ = root + "/kolmo_screenshot_XXXXXX";
    if (g_mkdtemp(templ.data()))
      path_ = templ;
    else
      error_ =
          std::string("could not create a temporary folder in ") + root + ": " + g_strerror(errno);
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    if (GDir* dir = g_dir_open(path_.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(dir)) {
        g_remove((path_ + "/" + name).c_str());
      }
      g_dir_close(dir);
    }
    g_rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

}  // namespace

namespace detail {

bool capture_screenshot_in(const std::string& temp_root, std::vector<uint8_t>* png,
                           std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  if (millis < 0) {
    return fail("Time error: the system clock is set " + std::to_string(-millis) +
                " ms before 1970-01-01");
  }

  PrivateFolder folder(temp_root);
  if (folder.path().empty()) return fail(folder.error());
  const std::string path = folder.path() + "/kolmo_screenshot_" + std::to_string(millis) + ".png";

  RunResult first = run_program({"gnome-screenshot", "-f", path});
  if (!first.succeeded) {
    // A missing gnome-screenshot is common outside GNOME; import is worth a try then too.
    const std::string first_failure =
        first.started ? "gnome-screenshot failed: " + first.stderr_text
                      : "failed to invoke gnome-screenshot: " + first.start_error;
    RunResult second = run_program({"import", "-window", "root", path});
    if (!second.started) {
      if (!first.started) return fail(first_failure);
      return fail("failed to invoke import: " + second.start_error);
    }
    if (!second.succeeded) return fail(first_failure + " import failed: " + second.stderr_text);
  }

  gchar* contents = nullptr;
  gsize length = 0;
  GError* read_error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &read_error)) {
    std::string text = std::string("Failed to read screenshot file: ") + read_error->message;
    g_clear_error(&read_error);
    return fail(text);
  }
  if (png) png->assign(contents, contents + length);
  g_free(contents);
  return true;
}

}  // namespace detail

bool capture_screenshot(std::vector<uint8_t>* png, std::string* error) {
  return detail::capture_screenshot_in(g_get_tmp_dir(), png, error);
}

}  // namespace kolmo::hostops
