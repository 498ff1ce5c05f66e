#include "menu_model.h"

#include <algorithm>
#include <cctype>

namespace kolmo::shell {

using nlohmann::json;

namespace {

bool base64_decode(const std::string& in, std::vector<uint8_t>* out) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  out->clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    int v = val(c);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

std::string str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

bool parse_nodes(const json& items, std::vector<MenuNode>* out, std::string* error, int depth) {
  if (!items.is_array()) {
    *error = "menu items must be an array";
    return false;
  }
  if (depth > 16) {
    *error = "menu nested too deeply";
    return false;
  }
  for (const auto& j : items) {
    if (!j.is_object()) {
      *error = "a menu item must be an object";
      return false;
    }
    MenuNode n;
    std::string kind = str(j, "kind");
    n.id = str(j, "id");
    n.text = str(j, "text");
    n.enabled = flag(j, "enabled", true);
    n.checked = flag(j, "checked", false);
    n.accelerator = str(j, "accelerator");
    if (kind == "submenu") {
      n.kind = MenuNode::Kind::Submenu;
      if (!parse_nodes(j.value("items", json::array()), &n.children, error, depth + 1)) return false;
    } else if (kind == "item" || kind.empty()) {
      n.kind = MenuNode::Kind::Item;
    } else if (kind == "check") {
      n.kind = MenuNode::Kind::Check;
    } else if (kind == "icon") {
      n.kind = MenuNode::Kind::Icon;
      const json icon = j.value("icon", json::object());
      int w = icon.value("width", 0), h = icon.value("height", 0);
      std::vector<uint8_t> rgba;
      // An icon that cannot be read leaves a plain item.
      if (w > 0 && h > 0 && w <= 512 && h <= 512 && base64_decode(str(icon, "rgba"), &rgba) &&
          rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
        n.icon_width = w;
        n.icon_height = h;
        n.icon_rgba = std::move(rgba);
      } else {
        n.kind = MenuNode::Kind::Item;
      }
    } else if (kind == "predefined") {
      std::string item = str(j, "item");
      if (item == "Separator") {
        n.kind = MenuNode::Kind::Separator;
      } else if (item == "Copy") {
        n.kind = MenuNode::Kind::Copy;
      } else if (item == "Cut") {
        n.kind = MenuNode::Kind::Cut;
      } else if (item == "Paste") {
        n.kind = MenuNode::Kind::Paste;
      } else {
        continue;  // items of other desktops have no meaning here
      }
    } else {
      *error = "unknown menu item kind \"" + kind + "\"";
      return false;
    }
    if ((n.kind == MenuNode::Kind::Item || n.kind == MenuNode::Kind::Check ||
         n.kind == MenuNode::Kind::Icon) &&
        n.id.empty()) {
      *error = "menu item \"" + n.text + "\" has no id";
      return false;
    }
    out->push_back(std::move(n));
  }
  return true;
}

}  // namespace

bool parse_menu_tree(const json& items, std::vector<MenuNode>* out, std::string* error) {
  out->clear();
  return parse_nodes(items, out, error, 0);
}

std::optional<Accelerator> parse_accelerator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Accelerator a;
  size_t start = 0;
  std::vector<std::string> parts;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    if (plus == start && plus + 1 == text.size()) {  // "Control++"
      parts.push_back("+");
      break;
    }
    parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = parts[i];
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
    if (m == "commandorcontrol" || m == "cmdorctrl" || m == "control" || m == "ctrl") {
      a.control = true;
    } else if (m == "shift") {
      a.shift = true;
    } else if (m == "alt" || m == "option") {
      a.alt = true;
    } else if (m == "super" || m == "meta" || m == "command" || m == "cmd") {
      a.super = true;
    } else {
      return std::nullopt;
    }
  }
  std::string key = parts.back();
  if (key.empty()) return std::nullopt;
  if (key.size() == 1) {
    a.key_name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  } else {
    a.key_name = key;
  }
  return a;
}

}  // namespace kolmo::shell
