#pragma once
// The main window's keys: Alt and a menu's first letter opens that menu (the
// menus' titles stay as they are), Ctrl+G "Go to OPD Number…" from every
// page, "User Guide" and "Keyboard Shortcuts" in the Help menu.

class QMainWindow;

namespace menu_keys {

// Called once the menu bar is built.
void install(QMainWindow* window);

// Asks for an OPD number and opens that patient's file.
void go_to_opd(QMainWindow* window);

}  // namespace menu_keys
