/*
 * Builds the appointments menu and ties its entries to what they open. The first entry calls the
 * show_book it was given; the others go through the open template, which runs a dialog and then
 * rereads the book. The callbacks keep the plain window and book pointers, so both must live as
 * long as the menu can be used.
 */
#include "ui/appointments/appointment_menu.h"

#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/clinic_hours_dialog.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/appointments/send_reminders_dialog.h"
#include "ui/keys.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace appointment_menu {
namespace {

// The dialog's result is not looked at: the book is reread however it was closed. A hidden book is
// not read.
template <class Dialog>
void open(QMainWindow* window, AppointmentBook* book) {
    Dialog dialog(window);
    dialogs::exec(dialog);
    if (book->isVisible()) book->reload();
}

}  // namespace

void add(QMainWindow* window, AppointmentBook* book, std::function<void()> show_book) {
    QMenu* menu = window->menuBar()->addMenu(QStringLiteral("Appointments"));
    QAction* book_entry =
        menu->addAction(QStringLiteral("Appointment Book"), window, actions::guarded(window, show_book));
    book_entry->setShortcut(QKeySequence(Qt::Key_F2));
    menu->addAction(QStringLiteral("Recall List\u2026"), window,
                    actions::guarded(window, [window, book] { open<RecallDialog>(window, book); }));
    QAction* reminders = menu->addAction(
        QStringLiteral("Send Reminders\u2026"), window,
        actions::guarded(window, [window, book] { open<SendRemindersDialog>(window, book); }));
    reminders->setShortcut(keys::SEND_REMINDERS);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Clinic Hours\u2026"), window,
                    actions::guarded(window, [window, book] { open<ClinicHoursDialog>(window, book); }));
}

}  // namespace appointment_menu
