#include "fs_service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace kolmo::services::fsvc {
namespace {

namespace stdfs = std::filesystem;

constexpr uint64_t kMaxTruncate = uint64_t(1) << 50;

const std::set<std::string>& commands() {
  static const std::set<std::string> c = {"read_file", "read_text_file", "write_file",
                                          "write_text_file", "read_dir", "exists", "mkdir",
                                          "remove", "rename", "stat", "copy_file", "truncate"};
  return c;
}

std::string sys_error(int err) { return std::strerror(err); }

// Reads the path argument `name` and checks it against the scope.
std::optional<std::string> scoped_path(const Args& a, const config::FsScope& scope, const char* name,
                                       std::string* out) {
  if (auto e = a.str(name, out)) return e;
  if (out->empty()) return a.fail(std::string("\"") + name + "\" is empty");
  if (out->find('\0') != std::string::npos) return a.fail(std::string("\"") + name + "\" holds a NUL character");
  if (out->front() != '/') return a.fail("not an absolute path: " + *out);
  if (!scope.allows(*out)) return a.fail("path not allowed by the file-system scope: " + *out);
  return std::nullopt;
}

// One of two accepted spellings of a path argument.
std::optional<std::string> scoped_path_either(const Args& a, const config::FsScope& scope,
                                              const char* name, const char* other, std::string* out) {
  const char* which = first_present(a.raw(), {name, other});
  return scoped_path(a, scope, which ? which : name, out);
}

Result read_bytes(const Args& a, const std::string& path, std::vector<uint8_t>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Result::fail(a.fail(path + ": " + sys_error(err)));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Result::fail(a.fail(path + ": is a directory"));
  }
  out->clear();
  if (st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Result::fail(a.fail(path + ": " + sys_error(err)));
    }
    if (n == 0) break;
    out->insert(out->end(), chunk, chunk + n);
  }
  ::close(fd);
  return Result::ok();
}

// A link whose target does not exist yet would be created through, wherever it points; the
// scope cannot see where that is, so such a link is not written through.
bool dangling_link(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::stat(path.c_str(), &st) != 0;
}

Result write_bytes(const Args& a, const std::string& path, const uint8_t* data, size_t size) {
  if (dangling_link(path)) return Result::fail(a.fail(path + ": is a link to a file that does not exist"));
  bool append = false;
  uint64_t mode = 0;
  bool has_mode = a.has("mode");
  if (auto e = a.opt_bool("append", &append)) return Result::fail(*e);
  // Permission bits only: a page cannot ask for set-user-id or similar bits.
  if (auto e = a.opt_uint("mode", 0777, &mode)) return Result::fail(*e);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, has_mode ? static_cast<mode_t>(mode) : 0666);
  if (fd < 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  // An existing file keeps its old bits unless told otherwise; a mode given is applied before
  // any byte is written, so a private file is never readable by others.
  if (has_mode && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    ::close(fd);
    return Result::fail(a.fail(path + ": " + sys_error(err)));
  }
  size_t off = 0;
  while (off < size) {
    ssize_t n = ::write(fd, data + off, size - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Result::fail(a.fail(path + ": " + sys_error(err)));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  return Result::ok(nullptr);
}

Result do_read_file(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  std::vector<uint8_t> bytes;
  Result r = read_bytes(a, path, &bytes);
  if (r.is_error()) return r;
  return Result::raw(std::move(bytes));
}

Result do_read_text_file(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  std::vector<uint8_t> bytes;
  Result r = read_bytes(a, path, &bytes);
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

Result do_write_file(const Args& a, const config::FsScope& scope, const std::vector<uint8_t>& payload,
                     bool has_payload) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  if (has_payload) return write_bytes(a, path, payload.data(), payload.size());
  const char* key = first_present(a.raw(), {"data", "contents"});
  std::vector<uint8_t> bytes;
  if (auto e = a.bytes(key ? key : "data", &bytes)) return Result::fail(*e);
  return write_bytes(a, path, bytes.data(), bytes.size());
}

Result do_write_text_file(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  const char* key = first_present(a.raw(), {"contents", "data"});
  std::string text;
  if (auto e = a.str(key ? key : "contents", &text)) return Result::fail(*e);
  return write_bytes(a, path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Result do_read_dir(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  std::error_code ec;
  stdfs::directory_iterator it(path, ec);
  if (ec) return Result::fail(a.fail(path + ": " + ec.message()));
  std::vector<std::pair<std::string, json>> entries;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return Result::fail(a.fail(path + ": " + ec.message()));
    std::error_code e1, e2;
    auto st = it->status(e1);         // follows links
    auto lst = it->symlink_status(e2);
    std::string name = it->path().filename().string();
    entries.emplace_back(name, json{{"name", name},
                                    {"isFile", !e1 && stdfs::is_regular_file(st)},
                                    {"isDirectory", !e1 && stdfs::is_directory(st)},
                                    {"isSymlink", !e2 && stdfs::is_symlink(lst)}});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  json out = json::array();
  for (auto& e : entries) out.push_back(std::move(e.second));
  return Result::ok(std::move(out));
}

Result do_exists(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return Result::ok(true);
  if (errno == ENOENT || errno == ENOTDIR) return Result::ok(false);
  return Result::fail(a.fail(path + ": " + sys_error(errno)));
}

Result do_mkdir(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  bool recursive = true;
  if (auto e = a.opt_bool("recursive", &recursive)) return Result::fail(*e);
  if (dangling_link(path)) return Result::fail(a.fail(path + ": is a link to a folder that does not exist"));
  std::error_code ec;
  if (recursive) {
    stdfs::create_directories(path, ec);
    if (ec) return Result::fail(a.fail(path + ": " + ec.message()));
    if (!stdfs::is_directory(path, ec)) return Result::fail(a.fail(path + ": not a directory"));
    return Result::ok(nullptr);
  }
  if (::mkdir(path.c_str(), 0777) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  return Result::ok(nullptr);
}

Result do_remove(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  bool recursive = false;
  if (auto e = a.opt_bool("recursive", &recursive)) return Result::fail(*e);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      // Links inside are removed, never followed.
      std::error_code ec;
      stdfs::remove_all(path, ec);
      if (ec) return Result::fail(a.fail(path + ": " + ec.message()));
      return Result::ok(nullptr);
    }
    if (::rmdir(path.c_str()) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
    return Result::ok(nullptr);
  }
  if (::unlink(path.c_str()) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  return Result::ok(nullptr);
}

Result do_rename(const Args& a, const config::FsScope& scope) {
  std::string from, to;
  if (auto e = scoped_path_either(a, scope, "from", "oldPath", &from)) return Result::fail(*e);
  if (auto e = scoped_path_either(a, scope, "to", "newPath", &to)) return Result::fail(*e);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Result::fail(a.fail(from + " -> " + to + ": " + sys_error(errno)));
  }
  return Result::ok(nullptr);
}

Result do_stat(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  struct stat st{}, lst{};
  if (::stat(path.c_str(), &st) != 0) return Result::fail(a.fail(path + ": " + sys_error(errno)));
  bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  double mtime = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                 static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  return Result::ok(json{{"size", static_cast<uint64_t>(st.st_size)},
                         {"mtime", mtime},
                         {"isFile", S_ISREG(st.st_mode) != 0},
                         {"isDirectory", S_ISDIR(st.st_mode) != 0},
                         {"isSymlink", link}});
}

Result do_copy_file(const Args& a, const config::FsScope& scope) {
  std::string from, to;
  if (auto e = scoped_path_either(a, scope, "from", "fromPath", &from)) return Result::fail(*e);
  if (auto e = scoped_path_either(a, scope, "to", "toPath", &to)) return Result::fail(*e);
  std::vector<uint8_t> bytes;
  Result r = read_bytes(a, from, &bytes);
  if (r.is_error()) return r;
  return write_bytes(Args(a.who(), json::object()), to, bytes.data(), bytes.size());
}

Result do_truncate(const Args& a, const config::FsScope& scope) {
  std::string path;
  if (auto e = scoped_path(a, scope, "path", &path)) return Result::fail(*e);
  uint64_t len = 0;
  if (auto e = a.opt_uint("len", kMaxTruncate, &len)) return Result::fail(*e);
  if (::truncate(path.c_str(), static_cast<off_t>(len)) != 0) {
    return Result::fail(a.fail(path + ": " + sys_error(errno)));
  }
  return Result::ok(nullptr);
}

}  // namespace

bool known(const std::string& command) { return commands().count(command) != 0; }

Result run(const config::FsScope& scope, const std::string& command, const json& args,
           const std::vector<uint8_t>& payload, bool has_payload) {
  Args a("fs." + command, args);
  if (auto e = a.check_object()) return Result::fail(*e);
  if (command == "read_file") return do_read_file(a, scope);
  if (command == "read_text_file") return do_read_text_file(a, scope);
  if (command == "write_file") return do_write_file(a, scope, payload, has_payload);
  if (command == "write_text_file") return do_write_text_file(a, scope);
  if (command == "read_dir") return do_read_dir(a, scope);
  if (command == "exists") return do_exists(a, scope);
  if (command == "mkdir") return do_mkdir(a, scope);
  if (command == "remove") return do_remove(a, scope);
  if (command == "rename") return do_rename(a, scope);
  if (command == "stat") return do_stat(a, scope);
  if (command == "copy_file") return do_copy_file(a, scope);
  if (command == "truncate") return do_truncate(a, scope);
  return Result::fail("fs." + command + ": unknown command");
}

}  // namespace kolmo::services::fsvc
