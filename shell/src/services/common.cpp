#include "common.h"

#include <glib.h>

#include <cmath>

#include "webshell/webshell.h"

namespace kolmo::services {

void send(const Result& result, webshell::Responder& responder) {
  responder.answer(result);
}

bool split_raw_frame(const std::vector<uint8_t>& body, json* args, std::vector<uint8_t>* payload,
                     std::string* error) {
  if (body.size() < 4) {
    *error = "the body is too short for its argument header";
    return false;
  }
  uint64_t n = uint64_t(body[0]) | uint64_t(body[1]) << 8 | uint64_t(body[2]) << 16 |
               uint64_t(body[3]) << 24;
  if (n > body.size() - 4) {
    *error = "the argument header runs past the end of the body";
    return false;
  }
  std::string text(reinterpret_cast<const char*>(body.data()) + 4, n);
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    *error = "the argument header is not a JSON object";
    return false;
  }
  *args = std::move(parsed);
  payload->assign(body.begin() + 4 + static_cast<std::ptrdiff_t>(n), body.end());
  return true;
}

std::vector<uint8_t> make_raw_frame(const json& args, const std::vector<uint8_t>& payload) {
  std::string text = args.dump();
  std::vector<uint8_t> out;
  out.reserve(4 + text.size() + payload.size());
  uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<std::string> Args::check_object() const {
  if (args_.is_null() || args_.is_object()) return std::nullopt;
  return fail("the arguments must be a JSON object");
}

bool Args::has(const char* name) const {
  return args_.is_object() && args_.contains(name) && !args_[name].is_null();
}

std::optional<std::string> Args::str(const char* name, std::string* out) const {
  if (!has(name)) return fail(std::string("missing required key \"") + name + "\"");
  const json& v = args_[name];
  if (!v.is_string()) return fail(std::string("\"") + name + "\" must be a string");
  *out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> Args::opt_str(const char* name, std::string* out) const {
  if (!has(name)) return std::nullopt;
  return str(name, out);
}

std::optional<std::string> Args::opt_bool(const char* name, bool* out) const {
  if (!has(name)) return std::nullopt;
  const json& v = args_[name];
  if (!v.is_boolean()) return fail(std::string("\"") + name + "\" must be true or false");
  *out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> Args::opt_uint(const char* name, uint64_t max, uint64_t* out) const {
  if (!has(name)) return std::nullopt;
  const json& v = args_[name];
  if (v.is_number()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d >= 0 && d <= static_cast<double>(max) && std::floor(d) == d) {
      *out = static_cast<uint64_t>(d);
      return std::nullopt;
    }
  }
  return fail(std::string("\"") + name + "\" must be a whole number from 0 to " +
              std::to_string(max));
}

std::optional<std::string> Args::str_list(const char* name, std::vector<std::string>* out) const {
  if (!has(name)) return fail(std::string("missing required key \"") + name + "\"");
  const json& v = args_[name];
  if (!v.is_array()) return fail(std::string("\"") + name + "\" must be a list of strings");
  out->clear();
  for (const auto& e : v) {
    if (!e.is_string()) return fail(std::string("\"") + name + "\" must be a list of strings");
    out->push_back(e.get<std::string>());
  }
  return std::nullopt;
}

std::optional<std::string> Args::bytes(const char* name, std::vector<uint8_t>* out) const {
  if (!has(name)) return fail(std::string("missing required key \"") + name + "\"");
  const json& v = args_[name];
  out->clear();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    for (char c : s) {
      if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=')) {
        return fail(std::string("\"") + name + "\" is not valid base64");
      }
    }
    gsize n = 0;
    guchar* decoded = g_base64_decode(s.c_str(), &n);
    out->assign(decoded, decoded + n);
    g_free(decoded);
    return std::nullopt;
  }
  if (v.is_array()) {
    out->reserve(v.size());
    for (const auto& e : v) {
      if (!e.is_number_unsigned() && !e.is_number_integer()) {
        return fail(std::string("\"") + name + "\" must hold numbers from 0 to 255");
      }
      int64_t b = e.get<int64_t>();
      if (b < 0 || b > 255) return fail(std::string("\"") + name + "\" must hold numbers from 0 to 255");
      out->push_back(static_cast<uint8_t>(b));
    }
    return std::nullopt;
  }
  return fail(std::string("\"") + name + "\" must be a list of bytes or a base64 text");
}

const char* first_present(const json& args, std::initializer_list<const char*> names) {
  if (!args.is_object()) return nullptr;
  for (const char* n : names) {
    if (args.contains(n) && !args[n].is_null()) return n;
  }
  return nullptr;
}

bool valid_utf8(const std::string& s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr) != FALSE;
}

}  // namespace kolmo::services
