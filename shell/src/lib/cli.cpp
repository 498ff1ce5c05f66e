#include "cli.h"

#include "diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string_view>

namespace kolmo::shell {

CliArgs parse_cli_args(const std::vector<std::string>& args, const std::string& local_server_url) {
  CliArgs out;
  constexpr std::string_view kServerEq = "--server=";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--server") {
      // The next argument is taken whatever it looks like; as the last argument the option
      // has nothing to take and changes nothing.
      if (i + 1 < args.size()) {
        out.server_override = args[i + 1];
        ++i;
      }
    } else if (a.rfind(kServerEq, 0) == 0) {
      out.server_override = a.substr(kServerEq.size());
    } else if (a == "--local-server") {
      out.server_override = local_server_url;
    } else if (!a.empty() && a[0] == '-') {
      // Unknown options are ignored.
    } else {
      out.files.push_back(a);
    }
  }
  return out;
}

LaunchOpening plan_launch_opening(const std::vector<std::string>& paths,
                                  const std::function<std::string(const std::string&)>& refusal) {
  LaunchOpening out;
  for (const auto& p : paths) {
    if (std::string why = refusal(p); !why.empty()) {
      out.refused.emplace_back(p, std::move(why));
    } else if (out.windows.size() < kMaxWindowsPerLaunch) {
      out.windows.push_back(p);
    } else {
      out.left.push_back(p);
    }
  }
  return out;
}

std::string plan_refusal(const std::string& path, uint64_t max_bytes) {
  struct stat st{};
  if (path.empty()) return "no file is named";
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "does not exist" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a plan";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // A pipe or a device put in its place meanwhile neither blocks the open nor starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return "is not a regular file";
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    return "is larger than " + std::to_string(max_bytes >> 20) + " MiB, the most that is read at once";
  }
  return "";
}

std::string launch_notice(const LaunchOpening& opening) {
  std::string out;
  auto more = [&out](size_t shown, size_t all) {
    if (all > shown) out += "and " + std::to_string(all - shown) + " more\n";
  };
  for (size_t i = 0; i < opening.refused.size() && i < kNoticeLines; ++i) {
    out += opening.refused[i].first + ": " + opening.refused[i].second + "\n";
  }
  more(kNoticeLines, opening.refused.size());
  if (!opening.left.empty()) {
    if (!out.empty()) out += "\n";
    const size_t n = opening.left.size();
    out += std::to_string(n) + (n == 1 ? " more plan was" : " more plans were") + " not opened: at most " +
           std::to_string(kMaxWindowsPerLaunch) + " open at once, each in a window of its own. Open " +
           (n == 1 ? "it" : "them") + " one by one:\n";
    for (size_t i = 0; i < n && i < kNoticeLines; ++i) out += opening.left[i] + "\n";
    more(kNoticeLines, n);
  }
  if (!out.empty()) out.pop_back();
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) {
      return false;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace kolmo::shell
