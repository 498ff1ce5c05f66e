#include "startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kolmo::shell {

namespace fs = std::filesystem;

bool should_disable_dmabuf(const char* current_value, bool nvidia_driver_present,
                           unsigned webkit_major, unsigned webkit_minor) {
  if (current_value != nullptr) return false;
  if (!nvidia_driver_present) return false;
  return webkit_major < 2 || (webkit_major == 2 && webkit_minor < 52);
}

void apply_dmabuf_workaround(unsigned webkit_major, unsigned webkit_minor) {
  struct stat st{};
  bool nvidia = ::stat("/proc/driver/nvidia/version", &st) == 0;
  if (should_disable_dmabuf(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nvidia, webkit_major,
                            webkit_minor)) {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  }
}

bool gpu_render_node_present(const std::string& dri_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 7 && name.compare(0, 7, "renderD") == 0 &&
        name.find_first_not_of("0123456789", 7) == std::string::npos) {
      return true;
    }
  }
  return false;
}

bool should_paint_on_cpu(const char* current_value, bool render_node_present) {
  return current_value == nullptr && !render_node_present;
}

void apply_cpu_painting(bool render_node_present) {
  if (should_paint_on_cpu(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), render_node_present)) {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  }
}

void migrate_settings_folder(const std::optional<std::string>& config_dir,
                             const std::string& previous_identifier,
                             const std::function<void(const std::string&)>& log,
                             const RenameFn& rename) {
  if (!config_dir || config_dir->empty()) return;
  struct stat st{};
  // A current folder that exists, or that cannot be examined for another reason than not
  // existing, is never touched.
  if (::lstat(config_dir->c_str(), &st) == 0) return;
  if (errno != ENOENT) return;
  fs::path current(*config_dir);
  fs::path previous = current.parent_path() / previous_identifier;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(previous, ec))) return;
  std::string error;
  bool moved;
  if (rename) {
    moved = rename(previous.string(), current.string(), &error);
  } else {
    fs::rename(previous, current, ec);
    moved = !ec;
    if (ec) error = ec.message();
  }
  if (moved) {
    log("kolmo: moved settings from " + previous.string() + " to " + current.string());
  } else {
    log("kolmo: could not move settings from " + previous.string() + ": " + error);
  }
}

std::string install_kind(const InstallProbe& probe) {
  if (probe.appimage_set) return "appimage";
  if (!probe.executable_path) return "";
  if (probe.executable_path->rfind("/usr/", 0) != 0) return "";
  if (probe.file_exists("/usr/bin/apt")) return "apt";
  if (probe.file_exists("/usr/bin/dnf")) return "dnf";
  return "package";
}

InstallProbe real_install_probe() {
  InstallProbe p;
  p.appimage_set = std::getenv("APPIMAGE") != nullptr;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) p.executable_path = exe.string();
  p.file_exists = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  };
  return p;
}

PrivateTempDir::PrivateTempDir(const std::string& base, const std::string& prefix) {
  std::string tmpl = (fs::path(base.empty() ? "/tmp" : base) / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    error_ = "could not make a temporary folder in " + base + ": " + std::strerror(errno);
    return;
  }
  path_ = tmpl;
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  // What the folder holds was made by this program; links inside are removed, not followed.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace kolmo::shell
