// A private folder under the system's temporary folder for one test, removed with its contents.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace kolmo::config::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kolmo-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kolmo::config::testing
