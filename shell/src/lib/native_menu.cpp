#include "native_menu.h"

#include "webshell/webshell.h"
#include "windows.h"

namespace kolmo::shell {

NativeMenu::NativeMenu(webshell::WebShell& web, ClickHandler on_click, EditHandler on_edit)
    : web_(web), on_click_(std::move(on_click)), on_edit_(std::move(on_edit)) {}

namespace {

void collect_state(const std::vector<MenuNode>& nodes,
                   std::map<std::string, std::tuple<MenuNode::Kind, bool, bool, std::string, std::string>>* out) {
  for (const auto& n : nodes) {
    if (!n.id.empty()) (*out)[n.id] = {n.kind, n.enabled, n.checked, n.text, n.accelerator};
    collect_state(n.children, out);
  }
}

struct Activation {
  NativeMenu* menu;
  std::string label;
  std::string id;
  MenuNode::Kind kind;
};

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

}  // namespace

void NativeMenu::connect_activate(GtkWidget* item, GCallback callback, void* activation) {
  g_signal_connect_data(item, "activate", callback, activation, free_activation,
                        static_cast<GConnectFlags>(0));
}

void NativeMenu::on_edit_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  a->menu->on_edit_(a->label, a->id.c_str());
}

void NativeMenu::on_item_activate(GtkMenuItem* mi, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  if (a->menu->updating_) return;
  if (a->kind == MenuNode::Kind::Check) {
    // A check item toggles itself; the window's other widgets of the item follow.
    bool now = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi));
    a->menu->set_checked(a->label, a->id, now);
  }
  a->menu->on_click_(a->label, a->id);
}

bool NativeMenu::set_window_menu(const std::string& label, std::vector<MenuNode> tree) {
  if (!is_plan_window(label)) return false;
  Bar& bar = bars_[label];
  bar.tree = std::move(tree);
  bar.state.clear();
  std::map<std::string, std::tuple<MenuNode::Kind, bool, bool, std::string, std::string>> flat;
  collect_state(bar.tree, &flat);
  for (auto& [id, t] : flat) {
    bar.state[id] = ItemState{std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t), std::get<4>(t)};
  }
  attach(label);
  return true;
}

void NativeMenu::detach(const std::string& label) { bars_.erase(label); }

namespace {

void destroy_widget(GtkWidget* widget, gpointer) { gtk_widget_destroy(widget); }

// A bar of one blank, insensitive item: as high as a bar of menus, and showing none.
GtkWidget* placeholder_bar() {
  GtkWidget* widget = gtk_menu_bar_new();
  GtkWidget* item = gtk_menu_item_new_with_label(" ");
  gtk_widget_set_sensitive(item, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(widget), item);
  return widget;
}

}  // namespace

void NativeMenu::attach(const std::string& label) {
  GtkBox* slot = web_.menu_slot(label);
  if (slot == nullptr) return;
  auto found = bars_.find(label);
  if (found == bars_.end()) {
    // A plan window's page sends its bar once it has started. Until then a blank bar holds
    // the bar's room, so that the page does not become shorter under its plan area as the
    // bar comes (every new size of a WebGL canvas gives it new drawing buffers).
    if (is_plan_window(label)) {
      GtkWidget* placeholder = placeholder_bar();
      gtk_box_pack_start(slot, placeholder, FALSE, FALSE, 0);
      gtk_widget_show_all(placeholder);
    }
    return;
  }
  Bar& bar = found->second;
  if (bar.bar != nullptr) gtk_widget_destroy(bar.bar);
  bar.bar = nullptr;
  bar.widgets.clear();
  // The blank bar, where it still holds the room.
  gtk_container_foreach(GTK_CONTAINER(slot), destroy_widget, nullptr);
  if (bar.tree.empty()) return;
  GtkWidget* widget = gtk_menu_bar_new();
  build_into(bar, widget, bar.tree, label);
  // An open menu covers the page; once it closes the page draws the uncovered area again.
  struct Closed {
    webshell::WebShell* web;
    std::string label;
  };
  g_signal_connect_data(
      widget, "deactivate",
      G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
        auto* c = static_cast<Closed*>(data);
        c->web->refresh_view(c->label);
      }),
      new Closed{&web_, label}, [](gpointer data, GClosure*) { delete static_cast<Closed*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_box_pack_start(slot, widget, FALSE, FALSE, 0);
  gtk_widget_show_all(widget);
  bar.bar = widget;
}

std::vector<std::string> NativeMenu::top_titles(const std::string& label) const {
  std::vector<std::string> out;
  auto it = bars_.find(label);
  if (it == bars_.end() || it->second.bar == nullptr) return out;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(it->second.bar));
  for (GList* k = kids; k; k = k->next) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(k->data));
    out.emplace_back(text ? text : "");
  }
  g_list_free(kids);
  return out;
}

void NativeMenu::apply_accelerator(GtkWidget* item, const std::string& accelerator) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (child == nullptr || !GTK_IS_ACCEL_LABEL(child)) return;
  auto acc = parse_accelerator(accelerator);
  if (!acc) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, static_cast<GdkModifierType>(0));
    return;
  }
  guint key = gdk_keyval_from_name(acc->key_name.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return;
  int mods = 0;
  if (acc->control) mods |= GDK_CONTROL_MASK;
  if (acc->shift) mods |= GDK_SHIFT_MASK;
  if (acc->alt) mods |= GDK_MOD1_MASK;
  if (acc->super) mods |= GDK_SUPER_MASK;
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, static_cast<GdkModifierType>(mods));
}

GtkWidget* NativeMenu::build_item(Bar& bar, const MenuNode& node, const std::string& label) {
  GtkWidget* item = nullptr;
  switch (node.kind) {
    case MenuNode::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuNode::Kind::Check:
      item = gtk_check_menu_item_new_with_label(node.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
      break;
    case MenuNode::Kind::Icon: {
      item = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      GBytes* bytes = g_bytes_new(node.icon_rgba.data(), node.icon_rgba.size());
      GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, node.icon_width,
                                                 node.icon_height, node.icon_width * 4);
      g_bytes_unref(bytes);
      int size = 16;
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pix, size, size, GDK_INTERP_BILINEAR);
      g_object_unref(pix);
      GtkWidget* image = gtk_image_new_from_pixbuf(scaled);
      g_object_unref(scaled);
      GtkWidget* text = gtk_accel_label_new(node.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
      gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      gtk_box_pack_end(GTK_BOX(box), text, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(item), box);
      break;
    }
    case MenuNode::Kind::Copy:
    case MenuNode::Kind::Cut:
    case MenuNode::Kind::Paste: {
      const char* fallback = node.kind == MenuNode::Kind::Copy ? "Copy"
                             : node.kind == MenuNode::Kind::Cut ? "Cut"
                                                                : "Paste";
      item = gtk_menu_item_new_with_label(node.text.empty() ? fallback : node.text.c_str());
      apply_accelerator(item, node.kind == MenuNode::Kind::Copy  ? "Control+C"
                              : node.kind == MenuNode::Kind::Cut ? "Control+X"
                                                                 : "Control+V");
      auto* act = new Activation{this, label, fallback, node.kind};
      connect_activate(item, G_CALLBACK(on_edit_activate), act);
      return item;
    }
    case MenuNode::Kind::Submenu: {
      item = gtk_menu_item_new_with_label(node.text.c_str());
      GtkWidget* sub = gtk_menu_new();
      build_into(bar, sub, node.children, label);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      gtk_widget_set_sensitive(item, node.enabled);
      if (!node.id.empty()) bar.widgets[node.id].push_back(item);
      return item;
    }
    case MenuNode::Kind::Item:
      item = gtk_menu_item_new_with_label(node.text.c_str());
      break;
  }
  auto st = bar.state.find(node.id);
  bool enabled = st != bar.state.end() ? st->second.enabled : node.enabled;
  gtk_widget_set_sensitive(item, enabled);
  if (st != bar.state.end() && node.kind == MenuNode::Kind::Check) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), st->second.checked);
  }
  apply_accelerator(item, st != bar.state.end() ? st->second.accelerator : node.accelerator);
  bar.widgets[node.id].push_back(item);
  auto* act = new Activation{this, label, node.id, node.kind};
  connect_activate(item, G_CALLBACK(on_item_activate), act);
  return item;
}

void NativeMenu::build_into(Bar& bar, GtkWidget* shell_menu, const std::vector<MenuNode>& nodes,
                            const std::string& label) {
  for (const auto& n : nodes) {
    GtkWidget* item = build_item(bar, n, label);
    if (item) gtk_menu_shell_append(GTK_MENU_SHELL(shell_menu), item);
  }
}

NativeMenu::ItemState* NativeMenu::item(const std::string& label, const std::string& id) {
  auto b = bars_.find(label);
  if (b == bars_.end()) return nullptr;
  auto st = b->second.state.find(id);
  return st == b->second.state.end() ? nullptr : &st->second;
}

const NativeMenu::ItemState* NativeMenu::item(const std::string& label, const std::string& id) const {
  auto b = bars_.find(label);
  if (b == bars_.end()) return nullptr;
  auto st = b->second.state.find(id);
  return st == b->second.state.end() ? nullptr : &st->second;
}

void NativeMenu::for_each_widget(const std::string& label, const std::string& id,
                                 const std::function<void(GtkWidget*)>& fn) {
  auto b = bars_.find(label);
  if (b == bars_.end()) return;
  auto it = b->second.widgets.find(id);
  if (it == b->second.widgets.end()) return;
  for (GtkWidget* w : it->second) fn(w);
}

bool NativeMenu::set_enabled(const std::string& label, const std::string& id, bool enabled) {
  ItemState* st = item(label, id);
  if (st == nullptr) return false;
  st->enabled = enabled;
  for_each_widget(label, id, [&](GtkWidget* w) { gtk_widget_set_sensitive(w, enabled); });
  return true;
}

bool NativeMenu::set_checked(const std::string& label, const std::string& id, bool checked) {
  ItemState* st = item(label, id);
  if (st == nullptr) return false;
  st->checked = checked;
  updating_ = true;
  for_each_widget(label, id, [&](GtkWidget* w) {
    if (GTK_IS_CHECK_MENU_ITEM(w)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
  });
  updating_ = false;
  return true;
}

bool NativeMenu::set_text(const std::string& label, const std::string& id, const std::string& text) {
  ItemState* st = item(label, id);
  if (st == nullptr) return false;
  st->text = text;
  const MenuNode::Kind kind = st->kind;
  for_each_widget(label, id, [&](GtkWidget* w) {
    if (kind == MenuNode::Kind::Icon) {
      // The label sits beside the image in the item's box.
      GtkWidget* box = gtk_bin_get_child(GTK_BIN(w));
      GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
      for (GList* k = kids; k; k = k->next) {
        if (GTK_IS_LABEL(k->data)) gtk_label_set_text(GTK_LABEL(k->data), text.c_str());
      }
      g_list_free(kids);
    } else {
      gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str());
    }
  });
  return true;
}

bool NativeMenu::set_accelerator(const std::string& label, const std::string& id, const std::string& accelerator) {
  ItemState* st = item(label, id);
  if (st == nullptr) return false;
  st->accelerator = accelerator;
  for_each_widget(label, id, [&](GtkWidget* w) { apply_accelerator(w, accelerator); });
  return true;
}

bool NativeMenu::activate(const std::string& label, const std::string& id) {
  auto b = bars_.find(label);
  if (b == bars_.end()) return false;
  auto it = b->second.widgets.find(id);
  if (it == b->second.widgets.end() || it->second.empty()) return false;
  if (!gtk_widget_is_sensitive(it->second.front())) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second.front()));
  return true;
}

std::optional<bool> NativeMenu::is_checked(const std::string& label, const std::string& id) const {
  const ItemState* st = item(label, id);
  if (st == nullptr) return std::nullopt;
  return st->checked;
}

std::optional<bool> NativeMenu::is_enabled(const std::string& label, const std::string& id) const {
  const ItemState* st = item(label, id);
  if (st == nullptr) return std::nullopt;
  return st->enabled;
}

}  // namespace kolmo::shell
