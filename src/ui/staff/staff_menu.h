#pragma once
// Sign-in in the main window: the start-up "Sign In", File › "Staff and
// Sign-In…", "Lock" (Ctrl+L) and "Switch User", Reports › "Access Log…", and
// who is signed in on the status line.

class QMainWindow;
class QMenu;
class DeskLock;

namespace staff_menu {

// With sign-in on, asks who is at the desk; false when they quit.
bool sign_in_at_start();

// Adds the entries to `file` (after "Database Server…") and "Access Log…" to
// `reports`, and the name to the window's status line; returns the lock.
DeskLock* add(QMainWindow* window, QMenu* file, QMenu* reports);

}  // namespace staff_menu
