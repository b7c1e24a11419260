#pragma once
// The program's keyboard: every key of every screen, window and dialog in one
// table, which Help › "Keyboard Shortcuts" shows. The frequent buttons get
// their keys here as their window first shows (the buttons keep their texts;
// the key shows in their tooltip); the other keys are bound by the screens'
// own key files with the sequences named below.

#include <QKeySequence>
#include <QString>
#include <functional>
#include <vector>

class QApplication;
class QShortcut;
class QWidget;

namespace keys {

struct Key {
    QString place;  // "Everywhere", "Search", "Patient file", "Appointment book", "Dental chart", "Dialogs"
    QString key;    // as the keyboard names it ("Ctrl+Shift+P")
    QString what;   // the button's text, or what the key does
};

// Every key, grouped by place, in the order Help shows them.
const std::vector<Key>& all();

// The keys that the screens bind themselves.
inline const QKeySequence GO_TO_OPD(Qt::CTRL | Qt::Key_G);
inline const QKeySequence SHORTCUTS_HELP(Qt::CTRL | Qt::Key_F1);
inline const QKeySequence USER_GUIDE(Qt::Key_F1);
inline const QKeySequence NEW_PATIENT(Qt::CTRL | Qt::Key_N);
inline const QKeySequence CLOSE_WINDOW(Qt::CTRL | Qt::Key_W);
inline const QKeySequence SEND_REMINDERS(Qt::CTRL | Qt::Key_M);

// Gives the buttons of every window their keys as the window shows.
void install(QApplication& app);
// The same for one window now (what install does when it shows).
void give_button_keys(QWidget* window);

// A key of `scope` and its children (a page, a window); `action` runs under the guard.
QShortcut* bind(QWidget* scope, const QKeySequence& key, std::function<void()> action);

}  // namespace keys
