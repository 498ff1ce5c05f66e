// Strict URL origin parsing and the HTTP / shell-open scopes built on it.
#include <charconv>
#include <mutex>

#include "kolmo/config.h"

namespace kolmo::config {
namespace {

// Reduces a URL to a lower-cased scheme, a host and an effective port, and answers the HTTP and
// shell-open questions from those three values. Each check calls parse_url_origin first and
// refuses when it yields nothing, so rules compare normalised fields, not raw text. The origins
// added at run time sit in extra_ under mu_: allow_origin locks it exclusively, allows shares it.
// maker_host_ is filled in the constructor and read without the lock.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Zero means no known default. It cannot clash with a written port, since the parser accepts only
// 1 to 65535.
int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// Registered names: ASCII letters, digits, '-' and '_', in dot-separated
// non-empty labels. Anything else (percent escapes, non-ASCII, a trailing dot)
// is refused so that no two spellings can name one host.
bool valid_reg_name(std::string_view host) {
  if (host.empty()) return false;
  size_t label_len = 0;
  for (char c : host) {
    if (c == '.') {
      if (label_len == 0) return false;
      label_len = 0;
    } else if (is_alpha(c) || is_digit(c) || c == '-' || c == '_') {
      ++label_len;
    } else {
      return false;
    }
  }
  return label_len > 0;
}

bool valid_ipv6_literal(std::string_view inner) {
  if (inner.empty()) return false;
  for (char c : inner) {
    if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
      return false;
  }
  return inner.find(':') != std::string_view::npos;
}

bool host_within(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // The size test leaves room for a dot and at least one character before it, and keeps the index
  // valid. With domain "ex.com", "a.ex.com" has its dot at index 1 and passes, while "badex.com"
  // has 'd' at index 2 and fails.
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<UrlOrigin> parse_url_origin(std::string_view url) {
  for (char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // test below; here they pass and are refused only in the scheme or host.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return std::nullopt;
  }
  // scheme
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  UrlOrigin o;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    o.scheme.push_back(lower(c));
  }
  if (url.substr(colon, 3) != "://") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host, port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!valid_ipv6_literal(authority.substr(1, close - 1))) return std::nullopt;
    // The brackets stay in the host, so origin_of can append ":port" without ambiguity.
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      has_port = true;
    }
  } else {
    size_t pc = authority.find(':');
    host = authority.substr(0, pc);
    if (pc != std::string_view::npos) {
      port = authority.substr(pc + 1);
      has_port = true;
    }
    if (!valid_reg_name(host)) return std::nullopt;
  }
  for (char c : host) o.host.push_back(lower(c));

  if (has_port) {
    // A colon with no digits is refused, not read as the default port.
    if (port.empty() || port.size() > 5) return std::nullopt;
    int value = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end-pointer test refuses trailing text such as "80a" or "1:2".
    if (ec != std::errc() || ptr != port.data() + port.size() || value < 1 || value > 65535)
      return std::nullopt;
    o.port = value;
  } else {
    o.port = default_port(o.scheme);
  }
  return o;
}

std::string origin_of(std::string_view url) {
  auto o = parse_url_origin(url);
  if (!o) return {};
  std::string s = o->scheme + "://" + o->host;
  if (o->port != default_port(o->scheme)) s += ":" + std::to_string(o->port);
  return s;
}

HttpScope::HttpScope(const AppContext& ctx) : maker_host_(ctx.maker_host) {
  for (auto& c : maker_host_) c = lower(c);
}

void HttpScope::allow_origin(const std::string& origin_url) {
  auto o = parse_url_origin(origin_url);
  if (!o || (o->scheme != "http" && o->scheme != "https")) return;
  std::unique_lock lock(mu_);
  for (const auto& e : extra_)
    if (e.scheme == o->scheme && e.host == o->host && e.port == o->port) return;
  extra_.push_back(std::move(*o));
}

bool HttpScope::allows(std::string_view url) const {
  auto o = parse_url_origin(url);
  if (!o) return false;
  if (o->scheme == "https" && o->port == 443 && !maker_host_.empty() &&
      host_within(o->host, maker_host_))
    return true;
  if (o->scheme == "http" && o->host == "localhost" && o->port == 8080) return true;
  std::shared_lock lock(mu_);
  // Added origins must match exactly; unlike the maker host, they do not cover subdomains.
  for (const auto& e : extra_)
    if (e.scheme == o->scheme && e.host == o->host && e.port == o->port) return true;
  return false;
}

bool shell_open_allowed(const AppContext& ctx, std::string_view url) {
  auto o = parse_url_origin(url);
  if (!o || o->scheme != "https" || o->port != 443) return false;
  std::string maker;
  for (char c : ctx.maker_host) maker.push_back(lower(c));
  // Subdomains are refused here, and an empty maker host allows nothing.
  return !maker.empty() && o->host == maker;
}

}  // namespace kolmo::config
