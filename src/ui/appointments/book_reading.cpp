#include "ui/appointments/book_reading.h"

#include "core/appointments/appointments.h"
#include "core/appointments/first_booking.h"
#include "core/calendar.h"
#include "core/store/server.h"
#include "ui/appointments/appointment_book.h"
#include "ui/background.h"
#include "ui/waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace {

// The application owns them: a book gone meanwhile does not wait for an answer.
background::Jobs& readings() {
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 1);
    return *jobs;
}

}  // namespace

QString book_reading::note() {
    return QStringLiteral("Reading the appointment book\u2026");
}

bool AppointmentBook::_readings_busy() {
    return readings().busy();
}

AppointmentBook::DayReading AppointmentBook::_read_day(const QDate& date) {
    DayReading read;
    read.settings = appointment_settings::current();
    read.entries = appointments::day(date);
    read.booked_before = first_booking::made();
    return read;
}

void AppointmentBook::reread_in_view() {
    if (!server::active()) return reload();
    const QDate date = _follows_today ? calendar::today() : _day;
    const quint64 ticket = ++_reading_ticket;
    _reading_pending = true;
    readings().run(
        this, [date] { return _read_day(date); },
        [this, ticket, date](const DayReading& read) { _show_reading(ticket, date, read); },
        [this, ticket](const std::exception_ptr& failure) {
            if (ticket != _reading_ticket) return;
            _reading_pending = false;
            std::rethrow_exception(failure);
        });
}

void AppointmentBook::_show_reading(quint64 ticket, const QDate& date, const DayReading& read) {
    if (ticket != _reading_ticket) return;
    // Not while a window waits for a save or a question is open: what it is
    // about may be one of the entries. The answer is shown once that is over.
    if (waiting::active() || QApplication::activeModalWidget()) {
        QTimer::singleShot(250, this, [this, ticket, date, read] {
            actions::run_guarded(this, [&] { _show_reading(ticket, date, read); });
        });
        return;
    }
    _reading_pending = false;
    _show_day(date, read);
}
