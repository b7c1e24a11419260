/*
 * Gives a finished menu bar its keyboard access and adds two entries to Help. The shortcuts and
 * actions belong to the window, so they work from whichever page is showing and go when it goes.
 * The OPD key asks for a number, looks it up and opens a file only when exactly one patient
 * matches, through the window's Navigator side.
 */
#include "ui/menu_keys.h"

#include "core/store/database.h"
#include "core/store/opd_lookup.h"
#include "ui/actions.h"
#include "ui/keyboard_help.h"
#include "ui/keys.h"
#include "ui/navigator.h"
#include "ui/user_guide.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace menu_keys {
namespace {

// The title must match exactly. If no menu is called "Help", install leaves out the guide and the
// shortcuts entry along with their keys.
QMenu* menu_titled(QMainWindow* window, const QString& title) {
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

}  // namespace

void go_to_opd(QMainWindow* window) {
    const auto typed =
        dialogs::text_input(window, QStringLiteral("Go to OPD Number"), QStringLiteral("OPD Number:"));
    // A cancelled prompt and a blank entry both end quietly, without a message.
    if (!typed || typed->trimmed().isEmpty()) return;
    const std::vector<qint64> ids = opd_lookup::find(*typed);
    if (ids.empty()) {
        dialogs::information(window, QStringLiteral("Go to OPD Number"),
                             QStringLiteral("No patient has the OPD number %1.").arg(typed->trimmed()));
        return;
    }
    if (ids.size() > 1) {
        QStringList names;
        for (const qint64 id : ids)
            if (const auto p = database::get_patient(id))
                names << QStringLiteral("%1 (Id %2)").arg(p->text(QStringLiteral("name"))).arg(id);
        // The typed text and the names go in with one arg call, so a "%3" typed by the user is not
        // taken for a placeholder.
        dialogs::information(window, QStringLiteral("Go to OPD Number"),
                             QStringLiteral("%1 patients have the OPD number %2: %3. Find the one you want "
                                            "by name or mobile.")
                                 .arg(ids.size())
                                 .arg(typed->trimmed(), names.join(QStringLiteral(", "))));
        return;
    }
    // Navigator is a second base of the window, unrelated to QMainWindow, so this needs a
    // dynamic_cast; a window without it does nothing.
    if (Navigator* nav = dynamic_cast<Navigator*>(window)) nav->open_patient(ids.front());
}

void install(QMainWindow* window) {
    // Alt with the first letter of a menu's title opens the menu.
    for (QAction* entry : window->menuBar()->actions()) {
        // Entries without a menu are passed over, and front() below must not be called on an empty
        // title.
        if (!entry->menu() || entry->text().isEmpty()) continue;
        const QChar letter = entry->text().front().toUpper();
        // Qt's codes for A to Z equal the capital letters' character codes: "Reports" gives R,
        // hence Alt+R. Two titles with the same first letter would make the key ambiguous, and Qt
        // would not emit activated for it.
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | letter.unicode()), window);
        QObject::connect(shortcut, &QShortcut::activated, window, [window, entry] {
            window->menuBar()->setActiveAction(entry);
            // Its first entry lit, as Alt and the letter do in any menu bar: Enter takes it.
            for (QAction* first : entry->menu()->actions())
                if (!first->isSeparator() && first->isEnabled()) {
                    // Chosen at each press, so an entry that is disabled at that moment is
                    // skipped.
                    entry->menu()->setActiveAction(first);
                    break;
                }
        });
    }

    // "Go to OPD Number…" from every page: a key of the window (the File menu stays as it is).
    auto* go = new QShortcut(keys::GO_TO_OPD, window);
    QObject::connect(go, &QShortcut::activated, window,
                     actions::guarded(window, [window] { go_to_opd(window); }));

    if (QMenu* help = menu_titled(window, QStringLiteral("Help"))) {
        auto* shortcuts = new QAction(QStringLiteral("Keyboard Shortcuts"), window);
        shortcuts->setShortcut(keys::SHORTCUTS_HELP);
        QObject::connect(shortcuts, &QAction::triggered, window, actions::guarded(window, [window] {
                             KeyboardHelpDialog dialog(window);
                             dialogs::exec(dialog);
                         }));
        auto* guide = new QAction(QStringLiteral("User Guide"), window);
        guide->setShortcut(keys::USER_GUIDE);
        QObject::connect(guide, &QAction::triggered, window,
                         actions::guarded(window, [window] { user_guide::open(window); }));
        // Both entries go in before the same old first entry, which gives User Guide, Keyboard
        // Shortcuts, About. For an empty menu the null makes insertAction append.
        QAction* first = help->actions().isEmpty() ? nullptr : help->actions().front();
        help->insertAction(first, guide);
        help->insertAction(first, shortcuts);
    }
}

}  // namespace menu_keys
