#pragma once

// The native menu as the interface layer describes it: a tree of items, kept free of GTK.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolmo::shell {

struct MenuNode {
  enum class Kind { Submenu, Item, Check, Icon, Separator, Copy, Cut, Paste };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;     // "CommandOrControl+S", shown beside the item only
  int icon_width = 0;          // icon items: RGBA pixels, row by row
  int icon_height = 0;
  std::vector<uint8_t> icon_rgba;
  std::vector<MenuNode> children;
};

// Reads a menu tree: an array of nodes {"kind", "id", "text", "enabled", "checked",
// "accelerator", "icon": {"width", "height", "rgba": base64}, "items": [...]}; kinds are
// "submenu", "item", "check", "icon" and "predefined" with "item": "Separator", "Copy", "Cut"
// or "Paste" (others are left out). Returns false with an error naming the bad node.
bool parse_menu_tree(const nlohmann::json& items, std::vector<MenuNode>* out, std::string* error);

// An accelerator text as key value and modifier mask for display: "CommandOrControl+Shift+S".
struct Accelerator {
  unsigned key = 0;        // a key name understood by the toolkit ("s", "Up", "F5")
  std::string key_name;
  bool control = false, shift = false, alt = false, super = false;
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace kolmo::shell
