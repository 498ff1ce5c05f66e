#pragma once

// Reads the named arguments of one command. Every failure text begins with the caller's prefix
// ("fs.read_file", "invalid args for command open_help_window") and words the fault the way that
// caller always has, since pages show or match these texts.

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolmo::shell {

// How a reader words a missing or ill-typed argument.
enum class ArgWording : uint8_t {
  // The service modules: "missing required key "k"", ""k" must be a string",
  // "the arguments must be a JSON object".
  names_the_type,
  // The shell's own commands: "missing required key "k"", "bad value for "k"",
  // "expected a JSON object".
  bad_value,
  // The bridge's own commands: "missing string "k"" whether the key is absent or of another type.
  missing_typed,
};

class Args {
 public:
  using json = nlohmann::json;
  using Fault = std::optional<std::string>;  // an error text, or nothing when all went well

  Args(std::string who, const json& args, ArgWording wording = ArgWording::names_the_type)
      : who_(std::move(who)), args_(args), wording_(wording) {}
  const std::string& who() const { return who_; }
  const json& raw() const { return args_; }

  // "<who>: <what>".
  std::string fail(const std::string& what) const { return who_ + ": " + what; }

  // Fails unless the arguments are an object (or absent).
  Fault check_object() const {
    if (args_.is_null() || args_.is_object()) return std::nullopt;
    return fail(wording_ == ArgWording::bad_value ? "expected a JSON object"
                                                  : "the arguments must be a JSON object");
  }
  // Present and not null.
  bool has(const char* name) const {
    return args_.is_object() && args_.contains(name) && !args_[name].is_null();
  }

  Fault str(const char* name, std::string* out) const {
    if (!has(name)) return missing(name, "string");
    const json& v = args_[name];
    if (!v.is_string()) return wrong(name, "string", "must be a string");
    *out = v.get<std::string>();
    return std::nullopt;
  }
  // Absent or null keeps *out.
  Fault opt_str(const char* name, std::string* out) const {
    if (!has(name)) return std::nullopt;
    return str(name, out);
  }
  Fault boolean(const char* name, bool* out) const {
    if (!has(name)) return missing(name, "boolean");
    const json& v = args_[name];
    if (!v.is_boolean()) return wrong(name, "boolean", "must be true or false");
    *out = v.get<bool>();
    return std::nullopt;
  }
  Fault opt_bool(const char* name, bool* out) const {
    if (!has(name)) return std::nullopt;
    return boolean(name, out);
  }
  // A whole number from 0 to `max`.
  Fault opt_uint(const char* name, uint64_t max, uint64_t* out) const {
    if (!has(name)) return std::nullopt;
    const json& v = args_[name];
    if (v.is_number()) {
      double d = v.get<double>();
      if (std::isfinite(d) && d >= 0 && d <= static_cast<double>(max) && std::floor(d) == d) {
        *out = static_cast<uint64_t>(d);
        return std::nullopt;
      }
    }
    return wrong(name, "number", "must be a whole number from 0 to " + std::to_string(max));
  }
  // A number from `lo` to `hi`; a fraction is cut off.
  Fault integer(const char* name, int lo, int hi, int* out) const {
    if (!has(name)) return missing(name, "number");
    return opt_integer(name, lo, hi, out);
  }
  Fault opt_integer(const char* name, int lo, int hi, int* out) const {
    if (!has(name)) return std::nullopt;
    const json& v = args_[name];
    if (v.is_number()) {
      double d = v.get<double>();
      if (std::isfinite(d) && d >= lo && d <= hi) {
        *out = static_cast<int>(d);
        return std::nullopt;
      }
    }
    return wrong(name, "number",
                 "must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  Fault str_list(const char* name, std::vector<std::string>* out) const {
    if (!has(name)) return missing(name, "list of strings");
    const json& v = args_[name];
    if (!v.is_array()) return wrong(name, "list of strings", "must be a list of strings");
    out->clear();
    for (const auto& e : v) {
      if (!e.is_string()) return wrong(name, "list of strings", "must be a list of strings");
      out->push_back(e.get<std::string>());
    }
    return std::nullopt;
  }
  // Bytes given as an array of numbers 0-255 or as a base64 text.
  Fault bytes(const char* name, std::vector<uint8_t>* out) const {
    if (!has(name)) return missing(name, "bytes");
    const json& v = args_[name];
    out->clear();
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      for (char c : s) {
        if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=')) {
          return wrong(name, "bytes", "is not valid base64");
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
          return wrong(name, "bytes", "must hold numbers from 0 to 255");
        }
        int64_t b = e.get<int64_t>();
        if (b < 0 || b > 255) return wrong(name, "bytes", "must hold numbers from 0 to 255");
        out->push_back(static_cast<uint8_t>(b));
      }
      return std::nullopt;
    }
    return wrong(name, "bytes", "must be a list of bytes or a base64 text");
  }

 private:
  std::string missing(const char* name, const char* type) const {
    if (wording_ == ArgWording::missing_typed) return typed(name, type);
    return fail(std::string("missing required key \"") + name + "\"");
  }
  std::string wrong(const char* name, const char* type, const std::string& what) const {
    switch (wording_) {
      case ArgWording::names_the_type:
        return fail(std::string("\"") + name + "\" " + what);
      case ArgWording::bad_value:
        return fail(std::string("bad value for \"") + name + "\"");
      case ArgWording::missing_typed:
        break;
    }
    return typed(name, type);
  }
  std::string typed(const char* name, const char* type) const {
    return fail(std::string("missing ") + type + " \"" + name + "\"");
  }

  std::string who_;
  const json& args_;
  ArgWording wording_;
};

}  // namespace kolmo::shell
