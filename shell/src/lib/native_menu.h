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

// The application menu, shown as a menu bar in every plan window. Keys stay with the web
// view: accelerators are only displayed, so text fields keep their own shortcuts.
class NativeMenu {
 public:
  using ClickHandler = std::function<void(const std::string& id)>;
  using EditHandler = std::function<void(const char* command)>;  // "Copy", "Cut", "Paste"

  NativeMenu(webshell::WebShell& web, ClickHandler on_click, EditHandler on_edit);

  void set_app_menu(std::vector<MenuNode> tree);
  // Gives a newly built window its menu bar (help windows get none).
  void attach(const std::string& label);
  void detach(const std::string& label);

  bool set_enabled(const std::string& id, bool enabled);
  bool set_checked(const std::string& id, bool checked);
  bool set_text(const std::string& id, const std::string& text);
  bool set_accelerator(const std::string& id, const std::string& accelerator);
  std::optional<bool> is_checked(const std::string& id) const;
  std::optional<bool> is_enabled(const std::string& id) const;
  // Activates the item as a click in that window's menu bar would (tests).
  bool activate(const std::string& label, const std::string& id);
  bool has_bar(const std::string& label) const { return bars_.count(label) != 0; }

 private:
  struct ItemState {
    MenuNode::Kind kind;
    bool enabled;
    bool checked;
    std::string text;
    std::string accelerator;
  };
  void build_into(GtkWidget* shell_menu, const std::vector<MenuNode>& nodes, const std::string& label);
  GtkWidget* build_item(const MenuNode& node, const std::string& label);
  void for_each_widget(const std::string& id, const std::function<void(GtkWidget*)>& fn);
  static void apply_accelerator(GtkWidget* item, const std::string& accelerator);
  // Each item's "activate" goes to one of these, with the item's activation record as data.
  static void connect_activate(GtkWidget* item, GCallback callback, void* activation);
  static void on_edit_activate(GtkMenuItem* item, gpointer data);
  static void on_item_activate(GtkMenuItem* item, gpointer data);

  webshell::WebShell& web_;
  ClickHandler on_click_;
  EditHandler on_edit_;
  std::vector<MenuNode> tree_;
  std::map<std::string, ItemState> state_;                                 // by item id
  std::map<std::string, std::map<std::string, std::vector<GtkWidget*>>> widgets_;  // label → id → items
  std::map<std::string, GtkWidget*> bars_;                                 // label → menu bar
  bool updating_ = false;
};

}  // namespace kolmo::shell
