/*
 * Ties sign-in to the start of the program and to the main window. sign_in_at_start() copies the
 * stored settings into the shared staff state and asks who is there. add() makes the desk lock,
 * the status bar label and the menu entries, and its `follow` brings them and the gated controls
 * in line with that state: once at the end of add(), then whenever the person changes or the staff
 * dialog has been used.
 */
#include "ui/staff/staff_menu.h"

#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/staff/access_log_dialog.h"
#include "ui/staff/desk_lock.h"
#include "ui/staff/role_gate.h"
#include "ui/staff/sign_in_box.h"
#include "ui/staff/staff_dialog.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

namespace staff_menu {

// False means that sign-in is on and nobody signed in. With sign-in off no box is shown and the
// answer is true.
bool sign_in_at_start() {
    if (!staff_store::sign_in_on()) return true;
    staff::set_sign_in_required(true);
    staff::set_lock_rule(staff_store::lock_rule());
    const auto person = SignInBox::ask(nullptr, SignInBox::Mode::at_start);
    if (!person) return false;
    staff::set_signed_in(person);
    return true;
}

DeskLock* add(QMainWindow* window, QMenu* file, QMenu* reports) {
    auto* lock = new DeskLock(window);
    auto* who = new QLabel(window);
    window->statusBar()->addPermanentWidget(who);
    // After "Database Server…".
    QAction* before = nullptr;
    // insertAction() places an entry before another one, so the search keeps the action that
    // follows. If the text is not found or is the last entry, `before` stays null and the new
    // entries go to the end.
    const auto entries = file->actions();
    for (qsizetype i = 0; i + 1 < entries.size(); ++i)
        if (entries[i]->text() == QStringLiteral("Database Server\u2026")) before = entries[i + 1];
    const auto entry = [&](const QString& text) {
        auto* a = new QAction(text, file);
        file->insertAction(before, a);
        return a;
    };
    QAction* staff_entry = entry(QStringLiteral("Staff and Sign-In\u2026"));
    QAction* lock_entry = entry(QStringLiteral("Lock"));
    lock_entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction* switch_entry = entry(QStringLiteral("Switch User"));
    QAction* access_entry = reports->addAction(QStringLiteral("Access Log\u2026"));

    // Captures by copy, because the connections below keep this lambda after add() has returned.
    const auto follow = [=] {
        const auto person = staff::signed_in();
        const bool on = staff::sign_in_required();
        who->setText(
            person ? QStringLiteral("Signed in: %1 (%2)").arg(person->name, staff::role_name(person->role))
                   : QString());
        who->setVisible(on);
        lock_entry->setVisible(on);
        switch_entry->setVisible(on);
        // With sign-in off the entry stays enabled, as its dialog is where sign-in is turned on.
        const QString why = on ? staff::why_not(staff::Operation::manage_staff) : QString();
        staff_entry->setEnabled(why.isEmpty());
        staff_entry->setToolTip(why);
        access_entry->setVisible(on);
        const QString why_log = staff::why_not(staff::Operation::see_access_log);
        access_entry->setEnabled(why_log.isEmpty());
        access_entry->setToolTip(why_log);
        role_gate::refresh();
    };
    QObject::connect(access_entry, &QAction::triggered, window, actions::guarded(window, [window] {
                         AccessLogDialog dialog(window);
                         dialogs::exec(dialog);
                     }));
    QObject::connect(lock, &DeskLock::person_changed, window, follow);
    QObject::connect(lock_entry, &QAction::triggered, window,
                     actions::guarded(window, [lock] { lock->lock(); }));
    QObject::connect(switch_entry, &QAction::triggered, window,
                     actions::guarded(window, [lock] { lock->switch_user(); }));
    QObject::connect(staff_entry, &QAction::triggered, window, actions::guarded(window, [=] {
                         StaffDialog dialog(window);
                         // Updates the menus while the dialog is still open; the calls after it
                         // pick up what else was changed there.
                         QObject::connect(&dialog, &StaffDialog::signed_in, window, follow);
                         dialogs::exec(dialog);
                         lock->reload_minutes();
                         follow();
                     }));
    // Menus don't show their actions' tooltips by default, and the reasons for disabled entries
    // would stay hidden.
    file->setToolTipsVisible(true);
    reports->setToolTipsVisible(true);
    follow();
    return lock;
}

}  // namespace staff_menu
