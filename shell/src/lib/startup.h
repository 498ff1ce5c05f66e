#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kolmo::shell {

// The rendering work-around: the DMABUF renderer is switched off only when the variable is
// not set at all (an empty value counts as set), an NVIDIA driver is present and the web
// engine is older than 2.52.
bool should_disable_dmabuf(const char* current_value, bool nvidia_driver_present,
                           unsigned webkit_major, unsigned webkit_minor);

// Applies the work-around to this process's environment, asking the real machine.
void apply_dmabuf_workaround(unsigned webkit_major, unsigned webkit_minor);

// Whether `dri_dir` holds a GPU render node ("renderD" and a number). Without one, GL is drawn
// by a software rasterizer on the processor.
bool gpu_render_node_present(const std::string& dri_dir = "/dev/dri");

// Painting without a GPU: the web engine's GPU painting then only emulates a GPU on the
// processor, and each of its painting threads keeps a GL context of its own, with its atlases
// and compiled programs; painting on the processor draws the same page without them. Only when
// the variable is not set at all; with a GPU the engine paints as it chooses.
bool should_paint_on_cpu(const char* current_value, bool render_node_present);

// Sets the engine's processor painting in this process's environment (which the web processes
// inherit) when `should_paint_on_cpu` says so.
void apply_cpu_painting(bool render_node_present);

// Moves the settings folder of the previous application identifier to `config_dir`, once:
// only when `config_dir` does not exist and the previous folder is a directory. Writes the
// outcome as one line through `log`.
// `rename` defaults to the file system's own (tests inject a failing one).
using RenameFn = std::function<bool(const std::string& from, const std::string& to, std::string* error)>;
void migrate_settings_folder(const std::optional<std::string>& config_dir,
                             const std::string& previous_identifier,
                             const std::function<void(const std::string&)>& log,
                             const RenameFn& rename = nullptr);

// Where the running program was installed from, as the interface layer's update hint needs it.
struct InstallProbe {
  bool appimage_set = false;
  std::optional<std::string> executable_path;
  std::function<bool(const std::string&)> file_exists;
};
std::string install_kind(const InstallProbe& probe);
InstallProbe real_install_probe();

// The program's own temporary folder. The shared temporary folder is open to every user, so
// nothing found there under a name known beforehand is trusted: the folder is made afresh
// under `base` with a name no one can guess ("<prefix>-XXXXXX"), mode 0700, and is removed
// with everything in it when this object goes.
class PrivateTempDir {
 public:
  PrivateTempDir(const std::string& base, const std::string& prefix);
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  // "" when it could not be made; error() then says why.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
};

}  // namespace kolmo::shell
