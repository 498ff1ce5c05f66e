// The file-system scope: app folders plus the plan paths allowed at run time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <utility>
#include <vector>

#include "kolmo/config.h"

namespace kolmo::config {
namespace {

// At most this many links are followed in one path, as the kernel does.
constexpr int kMaxLinks = 40;

bool within(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (dir == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Pushes the names of `text` onto `todo` so that the first name is taken first.
void push_names(std::vector<std::pair<std::string, bool>>& todo, const std::string& text,
                bool from_link) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    if (j > i) names.emplace_back(text, i, j - i);
    i = j + 1;
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) todo.emplace_back(std::move(*it), from_link);
}

// An owned descriptor of a folder, for looking names up in it.
class DirFd {
 public:
  explicit DirFd(int fd = -1) : fd_(fd) {}
  ~DirFd() { reset(-1); }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int open_dir(const std::string& path) {
  return ::open(path.empty() ? "/" : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::string canonical_path(const std::string& raw) {
  // Longer paths cannot name anything the kernel would open; refusing them first also keeps
  // the walk below short.
  if (raw.empty() || raw.size() >= PATH_MAX || raw.find('\0') != std::string::npos) return {};
  std::string start;
  if (raw.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    start = cwd;
  }

  // One walk from the root: each name is looked up once, in the folder reached so far (held
  // open, so no lookup walks the path again); a link's text takes the link's place.
  std::vector<std::pair<std::string, bool>> todo;  // (name, came from a link's text), last first
  push_names(todo, raw, false);
  if (!start.empty()) push_names(todo, start, false);
  std::string resolved;  // "" stands for "/"
  DirFd cur(open_dir(resolved));
  if (cur.get() < 0) return {};
  bool missing = false;
  bool at_file = false;  // `resolved` names a file: nothing may follow
  int links = 0;
  while (!todo.empty()) {
    auto [name, from_link] = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (at_file) return {};
    if (missing) {
      // No rule can say where a ".." below a name that does not exist yet leads once it does.
      if (name == "..") return {};
      resolved += '/';
      resolved += name;
      if (resolved.size() >= PATH_MAX) return {};
      continue;
    }
    if (name == "..") {
      size_t slash = resolved.rfind('/');
      resolved.erase(slash == std::string::npos ? 0 : slash);
      cur.reset(open_dir(resolved));
      if (cur.get() < 0) return {};
      continue;
    }
    if (resolved.size() + 1 + name.size() >= PATH_MAX) return {};
    struct stat st{};
    if (::fstatat(cur.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A name that does not exist yet is fine unless a link's text led here: a write through
      // a dangling link would land wherever it points.
      if (errno != ENOENT || from_link) return {};
      missing = true;
      resolved += '/';
      resolved += name;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return {};
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlinkat(cur.get(), name.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
      target.resize(static_cast<size_t>(n));
      if (target.front() == '/') {
        resolved.clear();
        cur.reset(open_dir(resolved));
        if (cur.get() < 0) return {};
      }
      push_names(todo, target, true);
      continue;
    }
    resolved += '/';
    resolved += name;
    if (S_ISDIR(st.st_mode)) {
      cur.reset(::openat(cur.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (cur.get() < 0) return {};
    } else {
      at_file = true;  // only folders have names below them
    }
  }
  return resolved.empty() ? "/" : resolved;
}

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

bool FsScope::contains(const std::string& target) const {
  if (target.empty() || target.front() != '/') return false;
  std::shared_lock lock(mu_);
  // The allowed entries are canonicalised on every check, not once when they are added: an
  // app folder may be created (or replaced by a link) after start-up.
  for (const auto& d : dirs_) {
    const std::string dir = canonical_path(d.path);
    if (dir.empty()) continue;
    if (d.recursive ? within(target, dir) : target == dir) return true;
  }
  for (const auto& f : files_) {
    const std::string file = canonical_path(f);
    if (!file.empty() && file == target) return true;
  }
  return false;
}

std::optional<std::string> FsScope::resolve(const std::string& path) const {
  std::string target = canonical_path(path);
  if (target.empty() || !contains(target)) return std::nullopt;
  return target;
}

bool FsScope::allows(const std::string& path) const { return resolve(path).has_value(); }

}  // namespace kolmo::config
