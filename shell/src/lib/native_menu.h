#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "menu_model.h"

namespace kolmo::webshell {
class WebShell;
}

namespace kolmo::shell {

// The menu bars of the plan windows: each window's page builds its own, so the enabled and
// checked states a bar shows are always those of its own window. Keys stay with the web view:
// accelerators are only displayed, so text fields keep their own shortcuts.
class NativeMenu {
 public:
  // A click in the bar of the window `label`.
  using ClickHandler = std::function<void(const std::string& label, const std::string& id)>;
  using EditHandler = std::function<void(const std::string& label, const char* command)>;  // "Copy", "Cut", "Paste"

  NativeMenu(webshell::WebShell& web, ClickHandler on_click, EditHandler on_edit);

  // Makes the tree the menu bar of that window; false for windows that show none (help windows).
  bool set_window_menu(const std::string& label, std::vector<MenuNode> tree);
  // Puts a window's bar into its window again (a window built anew under a known label).
  void attach(const std::string& label);
  void detach(const std::string& label);

  bool set_enabled(const std::string& label, const std::string& id, bool enabled);
  bool set_checked(const std::string& label, const std::string& id, bool checked);
  bool set_text(const std::string& label, const std::string& id, const std::string& text);
  bool set_accelerator(const std::string& label, const std::string& id, const std::string& accelerator);
  std::optional<bool> is_checked(const std::string& label, const std::string& id) const;
  std::optional<bool> is_enabled(const std::string& label, const std::string& id) const;
  // Activates the item as a click in that window's menu bar would (tests).
  bool activate(const std::string& label, const std::string& id);
  bool has_bar(const std::string& label) const {
    auto it = bars_.find(label);
    return it != bars_.end() && it->second.bar != nullptr;
  }
  // The titles of the bar's top-level menus (tests).
  std::vector<std::string> top_titles(const std::string& label) const;

 private:
  struct ItemState {
    MenuNode::Kind kind;
    bool enabled;
    bool checked;
    std::string text;
    std::string accelerator;
  };
  struct Bar {
    std::vector<MenuNode> tree;
    std::map<std::string, ItemState> state;                   // by item id
    std::map<std::string, std::vector<GtkWidget*>> widgets;   // by item id
    GtkWidget* bar = nullptr;
  };
  void build_into(Bar& bar, GtkWidget* shell_menu, const std::vector<MenuNode>& nodes, const std::string& label);
  GtkWidget* build_item(Bar& bar, const MenuNode& node, const std::string& label);
  ItemState* item(const std::string& label, const std::string& id);
  const ItemState* item(const std::string& label, const std::string& id) const;
  void for_each_widget(const std::string& label, const std::string& id, const std::function<void(GtkWidget*)>& fn);
  static void apply_accelerator(GtkWidget* item, const std::string& accelerator);
  // Each item's "activate" goes to one of these, with the item's activation record as data.
  static void connect_activate(GtkWidget* item, GCallback callback, void* activation);
  static void on_edit_activate(GtkMenuItem* item, gpointer data);
  static void on_item_activate(GtkMenuItem* item, gpointer data);

  webshell::WebShell& web_;
  ClickHandler on_click_;
  EditHandler on_edit_;
  std::map<std::string, Bar> bars_;  // by window label
  bool updating_ = false;
};

}  // namespace kolmo::shell
