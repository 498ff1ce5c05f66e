// The file-system scope: app folders plus the plan paths allowed at run time.
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "kolmo/config.h"

namespace kolmo::config {
namespace {

namespace fs = std::filesystem;

// Resolves symlinks and dot segments the way the kernel does (realpath). For a
// path that does not exist (yet), the longest existing prefix is resolved and the
// remaining names are appended; a ".." among those remaining names is refused,
// since no lexical rule can say where it would lead once the names exist, and so
// is an existing entry that does not resolve (a dangling or looping link).
// Returns "" when the path is unusable.
std::string canonical_form(const std::string& raw) {
  if (raw.empty() || raw.find('\0') != std::string::npos) return {};
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(raw), ec);
  if (ec) return {};

  std::vector<fs::path> parts(p.begin(), p.end());
  for (size_t keep = parts.size(); keep > 0; --keep) {
    fs::path prefix;
    for (size_t i = 0; i < keep; ++i) prefix /= parts[i];
    fs::path resolved = fs::canonical(prefix, ec);
    if (ec) continue;
    if (keep < parts.size()) {
      // The first name that did not resolve must really be absent: a dangling
      // link (or one in a loop) would let a write land wherever it points.
      auto st = fs::symlink_status(resolved / parts[keep], ec);
      if (ec ? ec != std::errc::no_such_file_or_directory : fs::exists(st)) return {};
    }
    for (size_t i = keep; i < parts.size(); ++i) {
      const std::string name = parts[i].string();
      if (name.empty() || name == ".") continue;
      if (name == "..") return {};
      resolved /= parts[i];
    }
    std::string s = resolved.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return {};
}

bool within(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (dir == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

}  // namespace

void FsScope::allow_directory(const std::string& dir, bool recursive) {
  if (dir.empty()) return;
  std::unique_lock lock(mu_);
  for (auto& d : dirs_) {
    if (d.path == dir) {
      d.recursive = d.recursive || recursive;
      return;
    }
  }
  dirs_.push_back({dir, recursive});
}

void FsScope::allow_file(const std::string& path) {
  if (path.empty()) return;
  std::unique_lock lock(mu_);
  for (const auto& f : files_)
    if (f == path) return;
  files_.push_back(path);
}

bool FsScope::allows(const std::string& path) const {
  const std::string target = canonical_form(path);
  if (target.empty()) return false;
  std::shared_lock lock(mu_);
  // The allowed entries are canonicalised on every check, not once when they are
  // added: an app folder may be created (or replaced by a link) after start-up.
  for (const auto& d : dirs_) {
    const std::string dir = canonical_form(d.path);
    if (dir.empty()) continue;
    if (d.recursive ? within(target, dir) : target == dir) return true;
  }
  for (const auto& f : files_) {
    const std::string file = canonical_form(f);
    if (!file.empty() && file == target) return true;
  }
  return false;
}

}  // namespace kolmo::config
