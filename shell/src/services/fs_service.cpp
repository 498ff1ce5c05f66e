#include "fs_service.h"

#include "commands.h"
#include "services.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace kolmo::services::fsvc {
namespace {

constexpr uint64_t kMaxTruncate = uint64_t(1) << 50;

std::string sys_error(int err) { return std::strerror(err); }

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

const char* const kMoved = "was changed while it was being opened";

std::string join_name(const std::string& dir, const std::string& name) {
  if (name == ".") return dir;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Splits a canonical path into its folder and last name ("/" is the root's own ".").
void split(const std::string& canonical, std::string* dir, std::string* name) {
  size_t slash = canonical.rfind('/');
  if (canonical == "/" || slash == std::string::npos) {
    *dir = "/";
    *name = ".";
    return;
  }
  *dir = slash == 0 ? "/" : canonical.substr(0, slash);
  *name = canonical.substr(slash + 1);
}

// A place in the file system, held by its open folder: the operations below act on `name`
// inside `dir` and never follow a link there, so what was checked is what is used.
struct Place {
  Fd dir;
  std::string dir_path;  // where `dir` really is
  std::string name;
  std::string path() const { return join_name(dir_path, name); }
};

// Opens the folder of `canonical` and checks that the folder opened (wherever a link swapped
// in meanwhile may have led) still holds a place of the scope.
std::string open_place(const config::FsScope& scope, const std::string& canonical, Place* out) {
  std::string dir;
  split(canonical, &dir, &out->name);
  Fd d(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!d.ok()) return sys_error(errno);
  out->dir_path = descriptor_path(d.get());
  if (out->dir_path.empty() || !scope.contains(out->path())) return kMoved;
  out->dir = std::move(d);
  return "";
}

// Opens the file of `place` itself (never a link in its place) and checks where it is.
std::string open_in(const config::FsScope& scope, const Place& place, int flags, Fd* out,
                    mode_t mode = 0) {
  Fd fd(::openat(place.dir.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
  if (!fd.ok()) return errno == ELOOP ? std::string(kMoved) : sys_error(errno);
  std::string real = descriptor_path(fd.get());
  if (real.empty() || !scope.contains(real)) return kMoved;
  *out = std::move(fd);
  return "";
}

// Opens a regular file for reading; no open may wait on a pipe or start a device.
std::string open_regular(const config::FsScope& scope, const Place& place, Fd* fd, struct stat* st) {
  if (auto e = open_in(scope, place, O_RDONLY | O_NONBLOCK, fd); !e.empty()) return e;
  if (::fstat(fd->get(), st) != 0) return sys_error(errno);
  if (S_ISDIR(st->st_mode)) return "is a directory";
  if (!S_ISREG(st->st_mode)) return "is not a regular file";
  int fl = ::fcntl(fd->get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd->get(), F_SETFL, fl & ~O_NONBLOCK);
  return "";
}

std::string read_all(int fd, const struct stat& st, uint64_t max_bytes, std::vector<uint8_t>* out) {
  auto too_large = [&] {
    return "is larger than " + std::to_string(max_bytes >> 20) + " MiB, the most that is read at once";
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
  out->clear();
  if (st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out->size() + static_cast<size_t>(n) > max_bytes) return too_large();
    out->insert(out->end(), chunk, chunk + n);
  }
  return "";
}

std::string write_all(int fd, const uint8_t* data, size_t size) {
  size_t off = 0;
  while (off < size) {
    ssize_t n = ::write(fd, data + off, size - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error(errno);
    }
    off += static_cast<size_t>(n);
  }
  return "";
}

std::string too_large_to_copy() {
  return "is larger than " + std::to_string(kMaxReadBytes >> 20) + " MiB, the most that is copied at once";
}

std::string copy_all(int from, int to) {
  uint8_t chunk[1 << 16];
  uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error(errno);
    }
    if (n == 0) return "";
    // The file may grow while it is copied.
    copied += static_cast<uint64_t>(n);
    if (copied > kMaxReadBytes) return too_large_to_copy();
    if (auto e = write_all(to, chunk, static_cast<size_t>(n)); !e.empty()) return e;
  }
}

// What a write puts into the file: bytes in memory or the rest of an open file.
struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;
  std::string put(int to) const { return fd >= 0 ? copy_all(fd, to) : write_all(to, data, size); }
};

// Called just before a replacing write's new file takes the old one's place (tests only), with
// the folder holding the new file and its name there.
using BeforeReplace = std::function<void(int dir_fd, const std::string& temp_name)>;

// A folder of this process's own inside `dir`, made as mkdtemp makes one (a name nobody can
// guess, mode 0700) but beside the open folder rather than by path. Nobody else can add, swap
// or remove a name in it, so the new file written there is the file that is renamed.
std::string make_private_dir(int dir, std::string* name, Fd* out) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", g_random_int(), g_random_int());
    std::string n = std::string(".kolmo-") + suffix;
    if (::mkdirat(dir, n.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return sys_error(errno);
    }
    Fd d(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!d.ok() || ::fstat(d.get(), &st) != 0 || st.st_uid != ::geteuid()) {
      return "the temporary folder was replaced while it was made; nothing was saved";
    }
    // The process's umask may have taken bits the folder needs.
    if (::fchmod(d.get(), 0700) != 0) {
      int err = errno;
      ::unlinkat(dir, n.c_str(), AT_REMOVEDIR);
      return sys_error(err);
    }
    *name = std::move(n);
    *out = std::move(d);
    return "";
  }
  return "no free name for a temporary folder";
}

// Removes the (empty) private folder `name` of `dir` if that name still is the folder `priv`.
void remove_private_dir(int dir, const std::string& name, int priv) {
  struct stat held{}, entry{};
  if (::fstat(priv, &held) != 0 ||
      ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != entry.st_dev || held.st_ino != entry.st_ino) {
    return;
  }
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Writes `src` as the new content of `place`. The bytes go to a new file beside it that then
// replaces the old one, so a failed write (a full disk, say) leaves the old file as it was.
// An append adds to the file in place and cuts it back to its old length when it fails.
std::string write_place(const config::FsScope& scope, const Place& place, const Source& src,
                        bool append, bool has_mode, mode_t mode, const BeforeReplace& before_replace) {
  struct stat old{};
  bool existed = ::fstatat(place.dir.get(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed && errno != ENOENT) return sys_error(errno);
  if (existed && S_ISLNK(old.st_mode)) return kMoved;
  if (existed && S_ISDIR(old.st_mode)) return "is a directory";
  if (existed && !S_ISREG(old.st_mode)) return "is not a regular file";

  if (append) {
    Fd fd;
    if (auto e = open_in(scope, place, O_WRONLY | O_APPEND | O_CREAT, &fd, has_mode ? mode : 0666); !e.empty()) {
      return e;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return sys_error(errno);
    if (has_mode && ::fchmod(fd.get(), mode) != 0) return sys_error(errno);
    std::string e = src.put(fd.get());
    if (e.empty() && ::fsync(fd.get()) != 0) e = sys_error(errno);
    if (!e.empty()) {
      if (existed) {
        if (::ftruncate(fd.get(), st.st_size) != 0) e += " (the file could not be cut back)";
      } else {
        ::unlinkat(place.dir.get(), place.name.c_str(), 0);
      }
      return e;
    }
    if (::close(fd.release()) != 0) return sys_error(errno);
    return "";
  }

  // The new file is written in a private folder beside the old one and renamed from there,
  // held open all the way: what someone does with names in the file's folder meanwhile (a link
  // put where a temporary file would be, the private folder moved away) cannot change which file
  // takes the old one's name. It gets the bits asked for, else the old file's, else the usual
  // ones for a new file; it is private until then, so nothing is readable by others before its time.
  std::string priv_name;
  Fd priv;
  if (auto e = make_private_dir(place.dir.get(), &priv_name, &priv); !e.empty()) return e;
  const std::string& tmp = place.name;
  bool plain_new = !existed && !has_mode;
  Fd fd(::openat(priv.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 plain_new ? 0666 : 0600));
  auto fail = [&](std::string e) {
    ::unlinkat(priv.get(), tmp.c_str(), 0);
    remove_private_dir(place.dir.get(), priv_name, priv.get());
    return e;
  };
  if (!fd.ok()) return fail(sys_error(errno));
  if (!plain_new && ::fchmod(fd.get(), has_mode ? mode : (old.st_mode & 0777)) != 0) return fail(sys_error(errno));
  if (auto e = src.put(fd.get()); !e.empty()) return fail(e);
  if (::fsync(fd.get()) != 0) return fail(sys_error(errno));
  if (before_replace) before_replace(priv.get(), tmp);
  // The name about to take the file's place must still be the file just written: anything put in
  // its place meanwhile (a link, another file) would become the file, and the content be lost.
  struct stat written{}, entry{};
  if (::fstat(fd.get(), &written) != 0) return fail(sys_error(errno));
  if (::fstatat(priv.get(), tmp.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      entry.st_dev != written.st_dev || entry.st_ino != written.st_ino) {
    return fail("the temporary file was replaced while it was written; nothing was saved");
  }
  if (::close(fd.release()) != 0) return fail(sys_error(errno));
  if (::renameat(priv.get(), tmp.c_str(), place.dir.get(), place.name.c_str()) != 0) {
    return fail(sys_error(errno));
  }
  remove_private_dir(place.dir.get(), priv_name, priv.get());
  // The new name lasts once the folder is on disk too.
  Fd d(::openat(place.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.ok()) ::fsync(d.get());
  return "";
}

// Removes `name` in `dir` with everything below it; links are removed, never followed.
std::string remove_tree(int dir, const std::string& name) {
  Fd d(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!d.ok()) return sys_error(errno);
  int dup = ::dup(d.get());
  if (dup < 0) return sys_error(errno);
  DIR* listing = ::fdopendir(dup);
  if (listing == nullptr) {
    int err = errno;
    ::close(dup);
    return sys_error(err);
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(listing)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(listing);
  for (const auto& n : names) {
    struct stat st{};
    if (::fstatat(d.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return sys_error(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      if (auto e = remove_tree(d.get(), n); !e.empty()) return e;
    } else if (::unlinkat(d.get(), n.c_str(), 0) != 0 && errno != ENOENT) {
      return sys_error(errno);
    }
  }
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return sys_error(errno);
  return "";
}

const char* const kLongName = "The name is too long.";

// Whether a name in `path` is longer than a file system takes: such a path names nothing that
// exists or could be made, and saying so beats saying the scope does not allow it.
bool has_long_name(const std::string& path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j - i > NAME_MAX) return true;
    i = j + 1;
  }
  return false;
}

// Reads the path argument `name`: absolute, in the scope; answers its canonical form.
std::optional<std::string> checked_path(const Args& a, const config::FsScope& scope, const char* name,
                                        std::string* literal, std::string* canonical) {
  if (auto e = a.str(name, literal)) return e;
  const std::string& p = *literal;
  if (p.empty()) return a.fail(std::string("\"") + name + "\" is empty");
  if (p.find('\0') != std::string::npos) return a.fail(std::string("\"") + name + "\" holds a NUL character");
  if (p.front() != '/') return a.fail("not an absolute path: " + p);
  if (p.size() >= PATH_MAX) return a.fail("the path is longer than the system allows");
  if (has_long_name(p)) return a.fail(p + ": " + kLongName);
  auto resolved = scope.resolve(p);
  if (!resolved) return a.fail("path not allowed by the file-system scope: " + p);
  *canonical = *resolved;
  return std::nullopt;
}

// A path whose content is used (read, written, listed): links on the way, the last name
// included, are followed, and where they lead must lie in the scope.
std::optional<std::string> content_place(const Args& a, const config::FsScope& scope, const char* name,
                                         std::string* literal, Place* place) {
  std::string canonical;
  if (auto e = checked_path(a, scope, name, literal, &canonical)) return e;
  if (auto e = open_place(scope, canonical, place); !e.empty()) return a.fail(*literal + ": " + e);
  return std::nullopt;
}

// A path whose entry itself is changed (created, removed, renamed): links on the way are
// followed, the last name is taken as it is, and the entry must lie in the scope.
std::optional<std::string> entry_place(const Args& a, const config::FsScope& scope, const char* name,
                                       std::string* literal, Place* place) {
  if (auto e = a.str(name, literal)) return e;
  std::string p = *literal;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return a.fail(std::string("\"") + name + "\" is empty");
  if (p.find('\0') != std::string::npos) return a.fail(std::string("\"") + name + "\" holds a NUL character");
  if (p.front() != '/') return a.fail("not an absolute path: " + p);
  if (p.size() >= PATH_MAX) return a.fail("the path is longer than the system allows");
  if (has_long_name(p)) return a.fail(p + ": " + kLongName);
  std::string dir, last;
  split(p, &dir, &last);
  if (last == "." || last == "..") return a.fail("path not allowed by the file-system scope: " + *literal);
  std::string parent = config::canonical_path(dir);
  std::string entry = parent.empty() ? "" : join_name(parent, last);
  if (entry.empty() || !scope.contains(entry)) {
    return a.fail("path not allowed by the file-system scope: " + *literal);
  }
  if (auto e = open_place(scope, entry, place); !e.empty()) return a.fail(*literal + ": " + e);
  return std::nullopt;
}

Result read_bytes(const Args& a, const config::FsScope& scope, std::vector<uint8_t>* out) {
  std::string literal;
  Place place;
  if (auto e = content_place(a, scope, "path", &literal, &place)) return Result::fail(*e);
  Fd fd;
  struct stat st{};
  if (auto e = open_regular(scope, place, &fd, &st); !e.empty()) return Result::fail(a.fail(literal + ": " + e));
  if (auto e = read_all(fd.get(), st, kMaxReadBytes, out); !e.empty()) {
    return Result::fail(a.fail(literal + ": " + e));
  }
  return Result::ok();
}

Result write_bytes(const Args& a, const config::FsScope& scope, const BeforeReplace& before_replace, const Source& src,
                   bool allow_options = true) {
  std::string literal;
  Place place;
  if (auto e = content_place(a, scope, allow_options ? "path" : "to", &literal, &place)) return Result::fail(*e);
  bool append = false;
  uint64_t mode = 0;
  bool has_mode = allow_options && a.has("mode");
  if (allow_options) {
    if (auto e = a.opt_bool("append", &append)) return Result::fail(*e);
    // Permission bits only: a page cannot ask for set-user-id or similar bits, nor let every
    // user of the machine change the user's files.
    if (auto e = a.opt_uint("mode", 0777, &mode)) return Result::fail(*e);
    if ((mode & S_IWOTH) != 0) {
      char text[8];
      std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
      return Result::fail(a.fail(std::string("the mode ") + text + " would let every user write the file"));
    }
  }
  if (auto e = write_place(scope, place, src, append, has_mode, static_cast<mode_t>(mode), before_replace);
      !e.empty()) {
    return Result::fail(a.fail(literal + ": " + e));
  }
  return Result::ok(nullptr);
}

Result do_read_file(const Args& a, const config::FsScope& scope) {
  std::vector<uint8_t> bytes;
  Result r = read_bytes(a, scope, &bytes);
  if (r.is_error()) return r;
  return Result::raw(std::move(bytes));
}

Result do_read_text_file(const Args& a, const config::FsScope& scope) {
  std::vector<uint8_t> bytes;
  Result r = read_bytes(a, scope, &bytes);
  if (r.is_error()) return r;
  std::string text(bytes.begin(), bytes.end());
  // Like a text decoder: a leading byte-order mark goes, broken sequences become U+FFFD.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!valid_utf8(text)) {
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = fixed;
    g_free(fixed);
  }
  return Result::ok(std::move(text));
}

Result do_write_file(const Args& a, const config::FsScope& scope, const BeforeReplace& before_replace,
                     const std::vector<uint8_t>& payload, bool has_payload) {
  if (has_payload) return write_bytes(a, scope, before_replace, Source{payload.data(), payload.size()});
  const char* key = first_present(a.raw(), {"data", "contents"});
  std::vector<uint8_t> bytes;
  if (auto e = a.bytes(key ? key : "data", &bytes)) return Result::fail(*e);
  return write_bytes(a, scope, before_replace, Source{bytes.data(), bytes.size()});
}

Result do_write_text_file(const Args& a, const config::FsScope& scope, const BeforeReplace& before_replace) {
  const char* key = first_present(a.raw(), {"contents", "data"});
  std::string text;
  if (auto e = a.str(key ? key : "contents", &text)) return Result::fail(*e);
  return write_bytes(a, scope, before_replace, Source{reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

Result do_read_dir(const Args& a, const config::FsScope& scope) {
  std::string literal;
  Place place;
  if (auto e = content_place(a, scope, "path", &literal, &place)) return Result::fail(*e);
  Fd d;
  if (auto e = open_in(scope, place, O_RDONLY | O_DIRECTORY, &d); !e.empty()) {
    return Result::fail(a.fail(literal + ": " + e));
  }
  int dup = ::dup(d.get());
  DIR* listing = dup < 0 ? nullptr : ::fdopendir(dup);
  if (listing == nullptr) {
    int err = errno;
    if (dup >= 0) ::close(dup);
    return Result::fail(a.fail(literal + ": " + sys_error(err)));
  }
  std::vector<std::pair<std::string, json>> entries;
  while (dirent* e = ::readdir(listing)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{}, lst{};
    bool followed = ::fstatat(d.get(), name.c_str(), &st, 0) == 0;
    bool own = ::fstatat(d.get(), name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0;
    entries.emplace_back(name, json{{"name", name},
                                    {"isFile", followed && S_ISREG(st.st_mode)},
                                    {"isDirectory", followed && S_ISDIR(st.st_mode)},
                                    {"isSymlink", own && S_ISLNK(lst.st_mode)}});
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  json out = json::array();
  for (auto& e : entries) out.push_back(std::move(e.second));
  return Result::ok(std::move(out));
}

Result do_exists(const Args& a, const config::FsScope& scope) {
  std::string literal, canonical;
  if (auto e = checked_path(a, scope, "path", &literal, &canonical)) return Result::fail(*e);
  Place place;
  if (auto e = open_place(scope, canonical, &place); !e.empty()) {
    // A folder on the way that does not exist holds nothing.
    if (e == sys_error(ENOENT) || e == sys_error(ENOTDIR)) return Result::ok(false);
    return Result::fail(a.fail(literal + ": " + e));
  }
  struct stat st{};
  if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Result::ok(true);
  if (errno == ENOENT || errno == ENOTDIR) return Result::ok(false);
  return Result::fail(a.fail(literal + ": " + sys_error(errno)));
}

// Creates the folder `canonical` (and, when `recursive`, the folders above it that are
// missing), one name at a time and never through a link.
std::string make_dirs(const config::FsScope& scope, const std::string& canonical, bool recursive) {
  std::vector<std::string> names;
  size_t i = 1;
  while (i <= canonical.size()) {
    size_t j = canonical.find('/', i);
    if (j == std::string::npos) j = canonical.size();
    if (j > i) names.push_back(canonical.substr(i, j - i));
    i = j + 1;
  }
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.ok()) return sys_error(errno);
  std::string at = "/";
  for (size_t k = 0; k < names.size(); ++k) {
    const bool last = k + 1 == names.size();
    const std::string next = join_name(at, names[k]);
    Fd fd(::openat(cur.get(), names[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok() && errno == ENOENT && (recursive || last)) {
      if (::mkdirat(cur.get(), names[k].c_str(), 0777) != 0 && errno != EEXIST) return sys_error(errno);
      fd = Fd(::openat(cur.get(), names[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    } else if (fd.ok() && last && !recursive) {
      return sys_error(EEXIST);
    }
    if (!fd.ok()) return errno == ELOOP ? std::string(kMoved) : errno == ENOTDIR ? "not a directory" : sys_error(errno);
    cur = std::move(fd);
    at = next;
  }
  std::string real = descriptor_path(cur.get());
  if (real.empty() || !scope.contains(real)) return kMoved;
  return "";
}

Result do_mkdir(const Args& a, const config::FsScope& scope) {
  std::string literal, canonical;
  if (auto e = checked_path(a, scope, "path", &literal, &canonical)) return Result::fail(*e);
  bool recursive = true;
  if (auto e = a.opt_bool("recursive", &recursive)) return Result::fail(*e);
  if (auto e = make_dirs(scope, canonical, recursive); !e.empty()) return Result::fail(a.fail(literal + ": " + e));
  return Result::ok(nullptr);
}

Result do_remove(const Args& a, const config::FsScope& scope) {
  std::string literal;
  Place place;
  if (auto e = entry_place(a, scope, "path", &literal, &place)) return Result::fail(*e);
  bool recursive = false;
  if (auto e = a.opt_bool("recursive", &recursive)) return Result::fail(*e);
  struct stat st{};
  if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Result::fail(a.fail(literal + ": " + sys_error(errno)));
  }
  std::string e;
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      e = remove_tree(place.dir.get(), place.name);
    } else if (::unlinkat(place.dir.get(), place.name.c_str(), AT_REMOVEDIR) != 0) {
      e = sys_error(errno);
    }
  } else if (::unlinkat(place.dir.get(), place.name.c_str(), 0) != 0) {
    e = sys_error(errno);
  }
  if (!e.empty()) return Result::fail(a.fail(literal + ": " + e));
  return Result::ok(nullptr);
}

Result do_rename(const Args& a, const config::FsScope& scope) {
  std::string from, to;
  Place pf, pt;
  const char* from_key = first_present(a.raw(), {"from", "oldPath"});
  const char* to_key = first_present(a.raw(), {"to", "newPath"});
  if (auto e = entry_place(a, scope, from_key ? from_key : "from", &from, &pf)) return Result::fail(*e);
  if (auto e = entry_place(a, scope, to_key ? to_key : "to", &to, &pt)) return Result::fail(*e);
  if (::renameat(pf.dir.get(), pf.name.c_str(), pt.dir.get(), pt.name.c_str()) != 0) {
    return Result::fail(a.fail(from + " -> " + to + ": " + sys_error(errno)));
  }
  return Result::ok(nullptr);
}

// Renames only when nothing has the new name, as rename_no_replace decides; an existing name is
// the answer false, not a fault.
Result do_rename_if_free(const Args& a, const config::FsScope& scope) {
  std::string from, to;
  Place pf, pt;
  if (auto e = entry_place(a, scope, "from", &from, &pf)) return Result::fail(*e);
  if (auto e = entry_place(a, scope, "to", &to, &pt)) return Result::fail(*e);
  bool renamed = false;
  if (auto e = rename_no_replace(pf.dir.get(), pf.name, pt.dir.get(), pt.name, true, &renamed); !e.empty()) {
    return Result::fail(a.fail(from + " -> " + to + ": " + e));
  }
  return Result::ok(renamed);
}

Result do_stat(const Args& a, const config::FsScope& scope) {
  std::string literal;
  Place place;
  if (auto e = content_place(a, scope, "path", &literal, &place)) return Result::fail(*e);
  struct stat st{}, lst{};
  if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Result::fail(a.fail(literal + ": " + sys_error(errno)));
  }
  // Whether the name asked for is itself a link (what it leads to is described above).
  bool link = ::lstat(literal.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  double mtime = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                 static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  return Result::ok(json{{"size", static_cast<uint64_t>(st.st_size)},
                         {"mtime", mtime},
                         {"isFile", S_ISREG(st.st_mode) != 0},
                         {"isDirectory", S_ISDIR(st.st_mode) != 0},
                         {"isSymlink", link}});
}

Result do_copy_file(const Args& a, const config::FsScope& scope, const BeforeReplace& before_replace) {
  std::string from;
  Place pf;
  const char* from_key = first_present(a.raw(), {"from", "fromPath"});
  const char* to_key = first_present(a.raw(), {"to", "toPath"});
  if (auto e = content_place(a, scope, from_key ? from_key : "from", &from, &pf)) return Result::fail(*e);
  Fd src;
  struct stat st{};
  if (auto e = open_regular(scope, pf, &src, &st); !e.empty()) return Result::fail(a.fail(from + ": " + e));
  if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes) return Result::fail(a.fail(from + ": " + too_large_to_copy()));
  json to_args = {{"to", a.has(to_key ? to_key : "to") ? a.raw()[to_key ? to_key : "to"] : json()}};
  Args ta(a.who(), to_args);
  Source source;
  source.fd = src.get();
  return write_bytes(ta, scope, before_replace, source, false);
}

Result do_truncate(const Args& a, const config::FsScope& scope) {
  std::string literal;
  Place place;
  if (auto e = content_place(a, scope, "path", &literal, &place)) return Result::fail(*e);
  uint64_t len = 0;
  if (auto e = a.opt_uint("len", kMaxTruncate, &len)) return Result::fail(*e);
  Fd fd;
  std::string e = open_in(scope, place, O_WRONLY | O_NONBLOCK, &fd);
  struct stat st{};
  if (e.empty() && ::fstat(fd.get(), &st) != 0) e = sys_error(errno);
  if (e.empty() && !S_ISREG(st.st_mode)) e = "is not a regular file";
  if (e.empty() && ::ftruncate(fd.get(), static_cast<off_t>(len)) != 0) e = sys_error(errno);
  if (!e.empty()) return Result::fail(a.fail(literal + ": " + e));
  return Result::ok(nullptr);
}

}  // namespace

std::string rename_no_replace(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                              bool try_flag, bool* renamed) {
  *renamed = false;
  if (try_flag) {
    if (::renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) == 0) {
      *renamed = true;
      return "";
    }
    if (errno == EEXIST) return "";
    // Only a file system (or kernel) that does not know the flag goes on to the link below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return sys_error(errno);
  }
  // A new link fails when the name exists, in one step like the flag; the old name goes after.
  if (::linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) != 0) {
    if (errno == EEXIST) return "";
    return sys_error(errno);
  }
  if (::unlinkat(from_dir, from_name.c_str(), 0) != 0) {
    const int err = errno;
    // The file keeps its old name alone, as before the call.
    ::unlinkat(to_dir, to_name.c_str(), 0);
    return sys_error(err);
  }
  *renamed = true;
  return "";
}

std::string descriptor_path(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  if (n <= 0 || static_cast<size_t>(n) >= out.size() || out[0] != '/') return "";
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string read_scoped(const config::FsScope& scope, const std::string& path, uint64_t max_bytes,
                        std::vector<uint8_t>* out) {
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
    return "path not allowed by the file-system scope: " + path;
  }
  if (has_long_name(path)) return path + ": " + kLongName;
  auto canonical = scope.resolve(path);
  if (!canonical) return "path not allowed by the file-system scope: " + path;
  Place place;
  if (auto e = open_place(scope, *canonical, &place); !e.empty()) return path + ": " + e;
  Fd fd;
  struct stat st{};
  if (auto e = open_regular(scope, place, &fd, &st); !e.empty()) return path + ": " + e;
  if (auto e = read_all(fd.get(), st, max_bytes, out); !e.empty()) return path + ": " + e;
  return "";
}

Result run(ServiceHost& host, const std::string& command, const json& args, const std::vector<uint8_t>& payload,
           bool has_payload) {
  Result out;
  if (!run_command(host, "fs", command, "", args, payload, has_payload, [&out](Result r) { out = std::move(r); })) {
    return Result::fail("fs." + command + ": unknown command");
  }
  return out;
}

}  // namespace kolmo::services::fsvc

// Each may block on the disk: the dispatch runs them off the main thread.
namespace kolmo::services::commands::fs {

void read_file(Call& c) { c.answer(fsvc::do_read_file(c.args, *c.host.fs_scope)); }
void read_text_file(Call& c) { c.answer(fsvc::do_read_text_file(c.args, *c.host.fs_scope)); }
void write_file(Call& c) {
  c.answer(fsvc::do_write_file(c.args, *c.host.fs_scope, c.host.before_replace, c.payload, c.has_payload));
}
void write_text_file(Call& c) { c.answer(fsvc::do_write_text_file(c.args, *c.host.fs_scope, c.host.before_replace)); }
void read_dir(Call& c) { c.answer(fsvc::do_read_dir(c.args, *c.host.fs_scope)); }
void exists(Call& c) { c.answer(fsvc::do_exists(c.args, *c.host.fs_scope)); }
void mkdir(Call& c) { c.answer(fsvc::do_mkdir(c.args, *c.host.fs_scope)); }
void remove(Call& c) { c.answer(fsvc::do_remove(c.args, *c.host.fs_scope)); }
void rename(Call& c) { c.answer(fsvc::do_rename(c.args, *c.host.fs_scope)); }
void rename_if_free(Call& c) { c.answer(fsvc::do_rename_if_free(c.args, *c.host.fs_scope)); }
void stat(Call& c) { c.answer(fsvc::do_stat(c.args, *c.host.fs_scope)); }
void copy_file(Call& c) { c.answer(fsvc::do_copy_file(c.args, *c.host.fs_scope, c.host.before_replace)); }
void truncate(Call& c) { c.answer(fsvc::do_truncate(c.args, *c.host.fs_scope)); }

}  // namespace kolmo::services::commands::fs
