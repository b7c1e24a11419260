// What the book's cells, menus and buttons do.
#include "core/appointments/appointments.h"
#include "core/appointments/appointments_html.h"
#include "core/appointments/clinic_day.h"
#include "core/appointments/whatsapp.h"
#include "core/calendar.h"
#include "core/store/edits.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/book_hints.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/token_print.h"
#include "ui/appointments/walk_in_dialog.h"
#include "ui/navigator.h"
#include "ui/screens/report_view.h"
#include "ui/waiting.h"

#include <QMainWindow>
#include <QMenu>
#include <QPrinter>
#include <QStatusBar>
#include <QTableWidget>
#include <memory>

namespace status = appointment_status;

namespace {

// Turns clicks, menu choices and buttons of the book into dialogs and stored changes. Handlers
// that depend on the day shown call catch_up first, and after an accepted dialog or a stored
// change the book is reloaded from the store. Menu actions carry ids and copied values, never
// pointers, because _entries can be replaced while a menu is open. Editing, cancelling, opening
// the file and reminding read the entry afresh by its id and reload the book when it is gone.
// entry_title names a walk-in by its token and a booking by its start time.
QString entry_title(const Appointment& a) {
    return (a.walk_in ? QStringLiteral("Token %1").arg(a.token.value_or(0)) : slots::time_text(a.start)) +
           QStringLiteral("  ") + a.name;
}

// popup() returns at once, so the menu has to outlive the handler that made it: it lives on the
// heap and deletes itself when closed. Create it only when it will be shown, or it stays until its
// parent goes.
QMenu* popup_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("appointment_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

}  // namespace

// Needs a stored entry, as the id is dereferenced. The reference is used only while the menu is
// built; the actions keep the id, and for a status also the status shown, by value.
void AppointmentBook::_add_entry_actions(QMenu* menu, const Appointment& a) {
    const qint64 id = *a.id;
    const std::pair<QString, QString> statuses[] = {
        {status::ARRIVED, status::ARRIVED},
        {status::IN_CHAIR, status::IN_CHAIR},
        {status::DONE, status::DONE},
        {status::NO_SHOW, status::NO_SHOW},
        {QStringLiteral("Cancel Appointment"), status::CANCELLED}};
    for (const auto& [text, target] : statuses) {
        // `shown` is the status at the time the menu was built. _set_status hands it to the store
        // with the new one, which is how a change made at another desk in between is noticed.
        QAction* action =
            menu->addAction(text, this, actions::guarded(this, [this, id, target = target, shown = a.status] {
                                _set_status(id, target, shown);
                            }));
        // The status it has now is checked.
        action->setCheckable(true);
        // A booked entry has no check at all, since BOOKED is not among the targets.
        action->setChecked(a.status == target);
        // Only today's entries arrive (and so take a token of today's queue).
        if (target == status::ARRIVED && a.date != calendar::today() && a.status != status::ARRIVED)
            action->setEnabled(false);
    }
    menu->addSeparator();
    if (a.walk_in)
        menu->addAction(QStringLiteral("Edit Walk-in\u2026"), this,
                        actions::guarded(this, [this, id] { _edit_appointment(id); }));
    // Offered for an unregistered person too; _open_patient then explains how the file gets
    // linked.
    menu->addAction(QStringLiteral("Open Patient File"), this,
                    actions::guarded(this, [this, id] { _open_patient(id); }));
    menu->addAction(QStringLiteral("Send Reminder\u2026"), this,
                    actions::guarded(this, [this, id] { _send_reminder(id); }));
    // A walk-in or an arrival has a token to hand over.
    if (a.token)
        menu->addAction(QStringLiteral("Print Token"), this, actions::guarded(this, [this, id] {
                            // Read again when the action is chosen, so the slip carries what is
                            // stored then. An entry gone by that time prints nothing.
                            if (const auto entry = appointments::get(id)) token_print::print(this, *entry);
                        }));
}

// An empty cell starts a new booking, or explains the break. A single entry that is not cancelled
// opens at once; other cells get a menu.
void AppointmentBook::_on_cell_activated(int row, int column) {
    if (catch_up()) return;  // the cell showed yesterday: the desk sees today first
    const std::vector<qint64> ids = grid->ids_at(row, column);
    const int chair = grid->chair_of(column);
    const int minute = grid->minute_of(row);
    if (ids.empty() && book_hints::in_break(grid, row, _settings)) {
        dialogs::information(this, QStringLiteral("Break"),
                             QStringLiteral("The clinic's hours are %1: no booking falls in the break.")
                                 .arg(clinic_day::hours_text(_settings)));
        return;
    }
    if (ids.empty()) return _new_appointment(chair, minute);
    // Null also when the id is not among _entries; such a cell goes on to the menu, where the
    // unknown id is skipped.
    const Appointment* only = ids.size() == 1 ? _entry(ids.front()) : nullptr;
    if (only && only->status != status::CANCELLED) return _edit_appointment(ids.front());
    // Several appointments (or a cancelled one) here: which one, or a new one in this slot.
    QMenu* menu = popup_menu(this);
    for (const qint64 id : ids)
        if (const Appointment* a = _entry(id))
            menu->addAction(QStringLiteral("Edit Appointment: ") + entry_title(*a), this,
                            actions::guarded(this, [this, id] { _edit_appointment(id); }));
    // Added whatever the cell holds, so the slot of a cancelled appointment can be booked again
    // from here.
    menu->addAction(QStringLiteral("New Appointment at %1\u2026").arg(slots::time_text(minute)), this,
                    actions::guarded(this, [this, chair, minute] { _new_appointment(chair, minute); }));
    // Activation brings no mouse position, so the menu opens at the middle of the cell. visualRect
    // is in viewport coordinates, hence the viewport does the mapping.
    menu->popup(grid->viewport()->mapToGlobal(grid->visualRect(grid->model()->index(row, column)).center()));
}

void AppointmentBook::_on_cell_menu(int row, int column, const QPoint& global) {
    // Row and column were clicked on the old day's grid; after a move they could point at someone
    // else's entry.
    if (catch_up()) return;
    const std::vector<qint64> ids = grid->ids_at(row, column);
    QMenu* menu = popup_menu(this);
    if (ids.empty()) {
        const int chair = grid->chair_of(column);
        const int minute = grid->minute_of(row);
        menu->addAction(QStringLiteral("New Appointment\u2026"), this,
                        actions::guarded(this, [this, chair, minute] { _new_appointment(chair, minute); }));
    } else if (ids.size() == 1) {
        if (const Appointment* a = _entry(ids.front())) _add_entry_actions(menu, *a);
    } else {
        // Each entry gets a submenu of its own, titled for example "Token 4" and the name, so that
        // every action plainly belongs to one person.
        for (const qint64 id : ids)
            if (const Appointment* a = _entry(id)) _add_entry_actions(menu->addMenu(entry_title(*a)), *a);
    }
    menu->popup(global);
}

void AppointmentBook::_on_queue_menu(int row, const QPoint& global) {
    if (catch_up()) return;
    // Row -1 and a row without an item both end as a null entry, and the method returns before a
    // menu is made.
    const QTableWidgetItem* first = row >= 0 ? queue->item(row, 0) : nullptr;
    const Appointment* a = first ? _entry(first->data(Qt::UserRole).toLongLong()) : nullptr;
    if (!a) return;
    QMenu* menu = popup_menu(this);
    _add_entry_actions(menu, *a);
    menu->popup(global);
}

// The result of catch_up is ignored here: chair and minute still hold, only the day moves. A menu
// opened before midnight for chair 2 and used after it books chair 2 on the new day, because _day
// is read after the call.
void AppointmentBook::_new_appointment(int chair, int minute) {
    catch_up();
    Appointment a = appointment_dialog::new_entry(_day);
    a.chair = chair;
    a.start = minute;
    AppointmentDialog dialog(a, this);
    if (dialogs::exec(dialog) == QDialog::Accepted) reload();
}

// An id means the same entry whichever day is shown, so a move by catch_up does not stop the edit.
// The dialog gets the stored entry, not the copy in _entries, which may be older.
void AppointmentBook::_edit_appointment(qint64 id) {
    catch_up();
    const auto stored = waiting::run(this, waiting::reading(), [id] { return appointments::get(id); });
    if (!stored) {
        reload();  // gone meanwhile: the book shows it gone
        return;
    }
    // Walk-ins have their own dialog; the booking dialog below is reached only by entries with a
    // booked time.
    if (stored->walk_in) {
        WalkInDialog dialog(*stored, this);
        if (dialogs::exec(dialog) == QDialog::Accepted) reload();
        return;
    }
    AppointmentDialog dialog(*stored, this);
    if (dialogs::exec(dialog) == QDialog::Accepted) reload();
}

// Only a cancellation asks first; the other statuses are stored straight away. `shown` is passed
// on untouched, even when the entry is read again for the question.
void AppointmentBook::_set_status(qint64 id, const QString& new_status, const QString& shown) {
    catch_up();
    if (new_status == status::CANCELLED) {
        // Read afresh so that the question names the person, time and token as stored now, not as
        // they were when the menu opened.
        const auto a = waiting::run(this, waiting::reading(), [id] { return appointments::get(id); });
        if (!a) return reload();
        // Cancelled already, so there is nothing to ask or store.
        if (a->status == status::CANCELLED) return;
        const QString question = a->walk_in ? QStringLiteral("Cancel the walk-in of %1 (token %2)?")
                                                  .arg(a->name)
                                                  .arg(a->token.value_or(0))
                                            : QStringLiteral("Cancel the appointment of %1 at %2 on %3?")
                                                  .arg(a->name, slots::time_text(a->start),
                                                       a->date.toString(QStringLiteral("dd-MM-yyyy")));
        if (dialogs::destructive_question(this, QStringLiteral("Cancel Appointment"), question) !=
            QMessageBox::Yes)
            return;
    }
    try {
        // Over the status the book showed: another desk may have seated the patient meanwhile.
        waiting::run(this, waiting::saving(),
                     [id, new_status, shown] { appointments::set_status(id, new_status, shown); });
    } catch (const edits::ChangedElsewhere&) {
        // The book shows the other desk's change before the exception goes on to the guarded
        // caller. If this reload fails too, its own exception goes out instead.
        reload();
        throw;
    }
    reload();
}

void AppointmentBook::_open_patient(qint64 id) {
    const auto a = waiting::run(this, waiting::reading(), [id] { return appointments::get(id); });
    if (!a) return reload();
    // Empty for someone booked by name only. The check must come before the dereference further
    // down.
    if (!a->patient_id) {
        dialogs::information(
            this, QStringLiteral("Open Patient File"),
            QStringLiteral("%1 is not registered yet. Register the patient with the same name "
                           "and mobile, and this appointment is linked to the new file.")
                .arg(a->name));
        return;
    }
    if (Navigator* nav = navigator_of(this)) nav->open_patient(*a->patient_id);
}

void AppointmentBook::_send_reminder(qint64 id) {
    const auto a = waiting::run(this, waiting::reading(), [id] { return appointments::get(id); });
    if (!a) return reload();
    // The text is made with the settings in force now, not with the _settings of the last reading.
    // The dialog's result is not used, and the book is not reloaded.
    ReminderDialog dialog(QStringLiteral("Send Reminder"), a->name, a->mobile,
                          whatsapp::appointment_text(*a, appointment_settings::current()), this);
    dialogs::exec(dialog);
}

void AppointmentBook::_add_walk_in() {
    catch_up();
    // Built without an entry the dialog is for a new walk-in; _edit_appointment passes it the
    // stored one.
    WalkInDialog dialog(this);
    if (dialogs::exec(dialog) == QDialog::Accepted) reload();
}

// Works in two steps: the entries just read decide whether to ask about full chairs, then the
// store itself picks whom to call. Both can differ if another desk acts in between, so the
// messages after the call go by the store's answer.
void AppointmentBook::_call_next() {
    // Only today's queue is called: the book shows it first.
    catch_up();
    show_day(calendar::today());  // read afresh: another desk may have called meanwhile
    const Appointment* next = nullptr;
    int in_chair = 0;
    // One pass counts the occupied chairs and finds the lowest waiting token. With token 4 in the
    // chair and 6 and 5 waiting, in_chair is 1 and next is token 5.
    for (const Appointment& a : _entries) {
        if (a.status == status::IN_CHAIR) ++in_chair;
        if (a.token && status::waiting(a.status) && (!next || *a.token < *next->token)) next = &a;
    }
    if (!next) {
        dialogs::information(this, QStringLiteral("Call Next"), QStringLiteral("No one is waiting."));
        return;
    }
    // At least, not equal: a Yes here can seat more patients than there are chairs. With 2 chairs
    // the question comes at 2 in the chair and again at 3.
    if (in_chair >= _settings.chairs) {
        const QString name = next->name;  // the entries are read again while the question is open
        const auto answer = dialogs::question(
            this, QStringLiteral("Call Next"),
            QStringLiteral("All %1 chairs are in use. Call %2 anyway?").arg(_settings.chairs).arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    // Only the day is passed, not the token found above, so someone called elsewhere while the
    // question was open does not hold this call up.
    const QDate today = calendar::today();
    const auto called =
        waiting::run(this, waiting::saving(), [today] { return appointments::call_next(today); });
    // Comes before the check so that the queue is up to date even if no one was left. It replaces
    // _entries, so `next` must not be used from here on.
    reload();
    if (!called) {
        dialogs::information(this, QStringLiteral("Call Next"), QStringLiteral("No one is waiting."));
        return;
    }
    // Names the entry the store returned, which need not be the one the question named.
    _say(QStringLiteral("Token %1: %2 to the chair.").arg(called->token.value_or(0)).arg(called->name));
    // The one called stays selected in the queue, for the desk to see whom to call.
    for (int r = 0; r < queue->rowCount(); ++r)
        if (queue->item(r, 0) && queue->item(r, 0)->data(Qt::UserRole).toLongLong() == *called->id)
            queue->selectRow(r);
}

// A book outside a main window has no status line; the signal goes out either way.
void AppointmentBook::_say(const QString& text) {
    if (auto* window = qobject_cast<QMainWindow*>(this->window())) window->statusBar()->showMessage(text);
    Q_EMIT said(text);
}

void AppointmentBook::_print_day() {
    catch_up();
    // Held by a unique_ptr because report_view::print takes it over; it must not be used here
    // after the move.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!dialogs::print_dialog(*printer, this)) return;
    // Prints the entries as last read, without a new reading, so the sheet matches the page on the
    // screen.
    report_view::show_html(_print_browser, appointments_html::day_sheet(_day, _entries));
    report_view::print(_print_browser, std::move(printer));
}

void AppointmentBook::_go_back() {
    if (Navigator* nav = navigator_of(this)) nav->show_search();
}
