#include <glib.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli.h"
#include "mesh_jobs.h"
#include "shell.h"
#include "startup.h"
#include "webshell/webshell.h"
#include "native_menu.h"
#ifdef KOLMO_HAVE_SERVICES
#include "services/fs_service.h"
#include "services/services.h"
#endif
#include "windows.h"

namespace kolmo::shell {

namespace fs = std::filesystem;

void allow_plan_path(webshell::WebShell& web, const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec || path.empty()) {
    diag("kolmo-shell: could not allow " + printable(path) + ": " +
         (path.empty() ? std::string("empty path") : ec.message()));
    return;
  }
  web.fs_scope().allow_file(abs.lexically_normal().string());
}

void run_settings_migration(const config::AppContext& ctx) {
  const gchar* base = g_get_user_config_dir();
  std::optional<std::string> config_dir;
  if (base != nullptr && *base != '\0') config_dir = (fs::path(base) / ctx.identifier).string();
  migrate_settings_folder(config_dir, ctx.previous_identifier, diag);
}

namespace {

struct ConfigJob {
  config::AppContext context;
  std::string error;
  bool ok = false;
};

void* build_config_thread(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  job->ok = config::build_app_context(&job->context, &job->error);
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack.
bool build_context_on_big_stack(ConfigJob* job, std::string* error) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_config_thread, job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    *error = "unable to create thread with 8MiB stack";
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

std::string user_dir(const gchar* base, const std::string& id) {
  return (fs::path(base ? base : "/tmp") / id).string();
}

// The web engine's own storage (local storage and databases, the help sites' among them) lives
// beside the application's data folder, not inside it, so the file-system service never reaches
// it. A folder an earlier version left inside is moved out once.
std::string web_storage_dir(const gchar* data_home, const std::string& id, const std::string& data_dir) {
  std::string dir = user_dir(data_home, "webdata." + id);
  std::string old = data_dir + "/webdata";
  std::error_code ec;
  if (!fs::exists(dir, ec) && fs::is_directory(old, ec)) {
    fs::rename(old, dir, ec);
    if (ec) {
      diag("kolmo-shell: could not move the web storage from " + printable(old) + " to " + printable(dir) + ": " +
           ec.message());
    }
  }
  return dir;
}

// The largest plan a window is opened for: the most the file service reads at once.
#ifdef KOLMO_HAVE_SERVICES
constexpr uint64_t kMaxPlanBytes = services::fsvc::kMaxReadBytes;
#else
constexpr uint64_t kMaxPlanBytes = uint64_t(1) << 30;
#endif

LaunchOpening open_handed_plans(const std::vector<std::string>& paths) {
  return plan_launch_opening(paths, [](const std::string& p) { return plan_refusal(p, kMaxPlanBytes); });
}

// The window a notice goes to: the plan window last in front, else "main", else any.
GtkWindow* notice_parent(webshell::WebShell& web, ShellState& state) {
  const std::vector<std::string> labels = web.window_labels();
  auto exists = [&labels](const std::string& l) { return std::find(labels.begin(), labels.end(), l) != labels.end(); };
  std::optional<std::string> target = state.last_focused->get();
  if (!target || !exists(*target)) target = exists("main") ? std::optional<std::string>("main") : std::nullopt;
  for (const auto& l : labels) {
    if (!target && is_plan_window(l)) target = l;
  }
  if (!target && !labels.empty()) target = labels.front();
  return target ? web.gtk_window(*target) : nullptr;
}

// Says which handed plans were not opened and why: a line each on the diagnostics, and a message
// beside an open window instead of a window of their own.
void report_not_opened(webshell::WebShell& web, ShellState& state, const LaunchOpening& opening) {
  for (const auto& [path, why] : opening.refused) diag("kolmo-shell: cannot open " + printable(path) + ": " + why);
  if (!opening.left.empty()) {
    diag("kolmo-shell: " + std::to_string(opening.left.size()) + " more plans not opened: at most " +
         std::to_string(kMaxWindowsPerLaunch) + " open at once");
  }
  const std::string text = launch_notice(opening);
  if (text.empty()) return;
  GtkWindow* parent = notice_parent(web, state);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", "Some plans were not opened");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Plans not opened");
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Set-up for the first command line of the primary instance.
void set_up(webshell::WebShell& web, ShellState& state, const webshell::CommandLine& line) {
  run_settings_migration(web.context());

  web.listen_app("close-cancelled", [&state](const std::string& from, const nlohmann::json&) {
    state.quit->cancelled(from);
  });

  CliArgs args = parse_cli_args(line.args, web.context().local_server_url);
  if (args.server_override) {
    diag("kolmo-shell: server override active: " + printable(*args.server_override));
    state.server_url_override.set(*args.server_override);
    web.http_scope().allow_origin(*args.server_override);
  }
  // The page opens plans by absolute path only, so a relative one is taken from the directory the
  // program was started in, as a later launch's are.
  std::vector<std::string> paths;
  for (const auto& given : args.files) {
    const std::string f = given.empty() ? given : path_from_launch(given, line.cwd);
    if (!is_valid_utf8(f)) {
      diag("kolmo-shell: not a UTF-8 path, cannot open: " + printable(f));
      continue;
    }
    paths.push_back(f);
  }
  // The main window's page opens the first plan itself and each further one in a new window.
  LaunchOpening opening = open_handed_plans(paths);
  report_not_opened(web, state, opening);
  paths = std::move(opening.windows);
  if (paths.empty()) return;
  for (const auto& p : paths) allow_plan_path(web, p);
  state.pending_opens.append(paths);
  if (web.has_window("main")) web.emit_all("file-open", nlohmann::json{{"paths", paths}});
}

// A later launch hands its arguments over to this instance; the other process then ends.
int second_launch(webshell::WebShell& web, ShellState& state, const webshell::CommandLine& line) {
  SecondLaunch launch = plan_second_launch(line.args, line.cwd, web.context().local_server_url);
  if (launch.server_override) {
    diag("kolmo-shell: secondary instance requested server override: " +
         printable(*launch.server_override));
    state.server_url_override.set(*launch.server_override);
    web.http_scope().allow_origin(*launch.server_override);
  }
  for (const auto& bad : launch.not_utf8) {
    diag("kolmo-shell: not a UTF-8 path, cannot open: " + printable(bad));
  }
  LaunchOpening opening = open_handed_plans(launch.paths);
  std::vector<std::string> now;
  for (const auto& path : opening.windows) {
    allow_plan_path(web, path);
    bool queued = false;
    {
      std::lock_guard lock(state.pending_opens.mutex);
      if (!state.pending_opens.ready) {
        state.pending_opens.files.push_back(path);
        queued = true;
      }
    }
    if (!queued) now.push_back(path);
  }
  for (const auto& path : now) {
    open_tab_window(web, state, nlohmann::json{{"name", tab_name_for(path)}, {"path", path}},
                    "Kolmo 5", 800, 600, "open_file_in_new_window");
  }
  // After the windows, so that the message is not hidden below them.
  report_not_opened(web, state, opening);
  return 0;
}

}  // namespace

int run(int argc, char** argv, std::string* error) {
  // A write beyond the user's file-size limit fails with its error (the save then says so and
  // keeps the file as it was) instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  apply_dmabuf_workaround(webkit_get_major_version(), webkit_get_minor_version());
  const bool gpu = gpu_render_node_present();
  apply_cpu_painting(gpu);

  ShellState state;

  ConfigJob job;
  if (!build_context_on_big_stack(&job, error)) return 1;
  if (!job.ok) {
    diag("kolmo-shell: the generated application context failed during creation: " + job.error);
    std::exit(101);
  }
  const config::AppContext& ctx = job.context;

  std::string data_dir = user_dir(g_get_user_data_dir(), ctx.identifier);
  std::string cache_dir = user_dir(g_get_user_cache_dir(), ctx.identifier);
  webshell::WebShell web(ctx, web_storage_dir(g_get_user_data_dir(), ctx.identifier, data_dir),
                         cache_dir + "/webcache");
  web.set_canvas_acceleration(gpu);
  web.fs_scope().allow_directory(data_dir, true);
  web.fs_scope().allow_directory(user_dir(g_get_user_config_dir(), ctx.identifier), true);
  // The interface layer writes pages it hands to the browser under the temporary folder.
  PrivateTempDir temp_dir(g_get_tmp_dir(), ctx.identifier);
  if (temp_dir.path().empty()) diag("kolmo-shell: " + temp_dir.error());
  web.fs_scope().allow_directory(temp_dir.path(), true);

  web.on_window_focus([last = state.last_focused](const std::string& label) {
    if (label == "main" || label.rfind("tab-", 0) == 0 || label.rfind("win-", 0) == 0) {
      last->set(label);
    }
  });
  NativeMenu menu(
      web,
      // A click in a window's own bar is meant for that window.
      [&web](const std::string& label, const std::string& id) {
        web.emit_all("kolmo-menu-click", nlohmann::json{{"id", id}, {"target_window_label", label}});
      },
      [&web](const std::string& label, const char* command) {
        // Copy, Cut and Paste act on the page of the window whose bar was used, so that the
        // page's own clipboard events fire.
        if (WebKitWebView* view = web.web_view(label)) {
          webkit_web_view_execute_editing_command(view, command == std::string("Copy")  ? WEBKIT_EDITING_COMMAND_COPY
                                                        : command == std::string("Cut") ? WEBKIT_EDITING_COMMAND_CUT
                                                                                        : WEBKIT_EDITING_COMMAND_PASTE);
        }
      });
  state.menu = &menu;
  // Mesh jobs run beside the worker pool's file and image work, never in its way; they end when
  // their window goes, and all of them when the program does.
  MeshJobs mesh_jobs(std::max(2u, std::thread::hardware_concurrency() / 2));
  state.mesh_jobs = &mesh_jobs;
  QuitSequence quit({[&web] { return web.window_labels(); },
                     [&web](const std::string& label) { web.request_close(label); },
                     [&web] { web.quit(); },
                     [](std::function<void()> fn) { webshell::WebShell::post_main(std::move(fn)); },
                     [](std::chrono::milliseconds delay, std::function<void()> fn) -> uint64_t {
                       return g_timeout_add_full(
                           G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                           [](gpointer data) -> gboolean {
                             (*static_cast<std::function<void()>*>(data))();
                             return G_SOURCE_REMOVE;
                           },
                           new std::function<void()>(std::move(fn)),
                           [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
                     },
                     [](uint64_t id) { g_source_remove(static_cast<guint>(id)); },
                     diag});
  state.quit = &quit;
#ifdef KOLMO_HAVE_SERVICES
  state.services = services::ServiceHost::start(web, temp_dir.path());
#endif
  web.on_window_created([&menu](const std::string& label) { menu.attach(label); });
  web.on_window_destroyed([&web, &state, &menu, &mesh_jobs](const std::string& label) {
    menu.detach(label);
    mesh_jobs.cancel_window(label);
#ifdef KOLMO_HAVE_SERVICES
    if (state.services != nullptr) state.services->window_gone(label);
#endif
    state.quit->window_destroyed(label);
  });
  web.on_command([&web, &state](webshell::Request request,
                                std::shared_ptr<webshell::Responder> responder) {
    run_call(web, state, std::move(request), std::move(responder));
  });
  bool first = true;
  web.on_command_line([&](const webshell::CommandLine& line) -> int {
    if (line.remote || !first) return second_launch(web, state, line);
    first = false;
    const auto& w = ctx.main_window;
    webshell::WindowSpec spec;
    spec.label = w.label;
    spec.title = w.title;
    spec.url = w.url;
    spec.width = w.width;
    spec.height = w.height;
    spec.min_width = w.min_width;
    spec.min_height = w.min_height;
    const char* start = std::getenv("KOLMO_START_PAGE");
    if (start != nullptr && web.test_commands_enabled()) spec.url = start;
    std::string err;
    if (!web.create_window(spec, &err)) diag("kolmo-shell: could not open the main window: " + printable(err));
    set_up(web, state, line);
    return 0;
  });

  int status = web.run(argc, argv);
  // Whatever mesh work is still under way ends now, so that the process does too.
  mesh_jobs.cancel_all();
#ifdef KOLMO_HAVE_SERVICES
  // HTTP requests still under way end here, on the main thread.
  state.services->shut_down();
#endif
  return status;
}

}  // namespace kolmo::shell
