#include "lib/menu_model.h"

#include <gtest/gtest.h>

namespace kolmo::shell {
namespace {

using nlohmann::json;

TEST(MenuTree, ReadsEveryKind) {
  json tree = json::parse(R"([
    {"kind": "submenu", "id": "file", "text": "File", "items": [
      {"kind": "item", "id": "file.save", "text": "Save", "accelerator": "CommandOrControl+S"},
      {"kind": "predefined", "item": "Separator"},
      {"kind": "check", "id": "view.grid", "text": "Grid", "checked": true, "enabled": false},
      {"kind": "icon", "id": "file.print", "text": "Print",
       "icon": {"width": 1, "height": 1, "rgba": "/wAA/w=="}},
      {"kind": "icon", "id": "file.broken", "text": "Broken",
       "icon": {"width": 2, "height": 2, "rgba": "/wAA/w=="}},
      {"kind": "predefined", "item": "Copy", "text": "Kopieren"},
      {"kind": "predefined", "item": "Services"}
    ]}
  ])");
  std::vector<MenuNode> nodes;
  std::string err;
  ASSERT_TRUE(parse_menu_tree(tree, &nodes, &err)) << err;
  ASSERT_EQ(nodes.size(), 1u);
  const auto& items = nodes[0].children;
  ASSERT_EQ(items.size(), 6u);  // the foreign predefined item is left out
  EXPECT_EQ(items[0].kind, MenuNode::Kind::Item);
  EXPECT_EQ(items[0].accelerator, "CommandOrControl+S");
  EXPECT_EQ(items[1].kind, MenuNode::Kind::Separator);
  EXPECT_EQ(items[2].kind, MenuNode::Kind::Check);
  EXPECT_TRUE(items[2].checked);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[3].kind, MenuNode::Kind::Icon);
  EXPECT_EQ(items[3].icon_rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(items[4].kind, MenuNode::Kind::Item);  // an unreadable icon leaves a plain item
  EXPECT_EQ(items[5].kind, MenuNode::Kind::Copy);
  EXPECT_EQ(items[5].text, "Kopieren");
}

TEST(MenuTree, RefusesMalformedTrees) {
  struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"kind": "item"})", "menu items must be an array"},
      {R"([1])", "a menu item must be an object"},
      {R"([{"kind": "item", "text": "No id"}])", "menu item \"No id\" has no id"},
      {R"([{"kind": "wheel", "id": "x"}])", "unknown menu item kind \"wheel\""},
      {R"([{"kind": "submenu", "id": "s", "items": {"x": 1}}])", "menu items must be an array"},
  };
  for (const auto& c : cases) {
    std::vector<MenuNode> nodes;
    std::string err;
    EXPECT_FALSE(parse_menu_tree(json::parse(c.json), &nodes, &err)) << c.json;
    EXPECT_EQ(err, c.error) << c.json;
  }
}

TEST(MenuTree, DeepNestingIsRefused) {
  json tree = json::array({{{"kind", "item"}, {"id", "leaf"}}});
  for (int i = 0; i < 40; ++i) {
    tree = json::array({{{"kind", "submenu"}, {"id", "s" + std::to_string(i)}, {"items", tree}}});
  }
  std::vector<MenuNode> nodes;
  std::string err;
  EXPECT_FALSE(parse_menu_tree(tree, &nodes, &err));
  EXPECT_EQ(err, "menu nested too deeply");
}

TEST(Accelerators, Table) {
  struct {
    const char* text;
    bool ok;
    const char* key;
    bool control, shift, alt;
  } cases[] = {
      {"CommandOrControl+S", true, "s", true, false, false},
      {"Control+Shift+Z", true, "z", true, true, false},
      {"Alt+Up", true, "Up", false, false, true},
      {"F5", true, "F5", false, false, false},
      {"Control++", true, "+", true, false, false},
      {"Hyper+S", false, "", false, false, false},
      {"", false, "", false, false, false},
      {"Control+", false, "", false, false, false},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->key_name, c.key) << c.text;
    EXPECT_EQ(a->control, c.control) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
  }
}

}  // namespace
}  // namespace kolmo::shell
