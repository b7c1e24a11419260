// The patient file read again when another desk (or another window) changed
// what it shows. On the clinic server the reading runs on a worker: the
// window keeps answering while the server is slow, and only the answer to
// the latest reading is shown; the fields being typed in keep their text.
#include "core/appointments/recalls.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "ui/background.h"
#include "ui/screens/patient_screen.h"
#include "ui/waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace {

// The application owns them: a file closed meanwhile does not wait for an answer.
background::Jobs& readings() {
    static auto* jobs = new background::Jobs(QCoreApplication::instance(), 2);
    return *jobs;
}

}  // namespace

QString patient_screen::opening() {
    return QStringLiteral("Reading the patient's file\u2026");
}

bool PatientScreen::_readings_busy() {
    return readings().busy();
}

PatientScreen::Reading PatientScreen::_read_file(qint64 patient_id, bool with_alerts) {
    Reading read;
    read.patient_id = patient_id;
    read.patient = database::get_patient(patient_id);
    if (!read.patient) return read;
    if (with_alerts) read.alerts = alert_store::for_patient_file(patient_id);
    read.recall = recalls::of(patient_id);
    read.visits = database::get_workdone(patient_id);
    read.summary = database::get_patient_summary(patient_id);
    return read;
}

void PatientScreen::_reread_in_view() {
    if (!server::active()) {
        refresh_header();
        refresh_visits();
        return;
    }
    if (!_patient_id || !_patient) return;
    const qint64 id = *_patient_id;
    const quint64 ticket = ++_reading_ticket;
    _reading_pending = true;
    readings().run(
        this, [id] { return _read_file(id, false); },
        [this, ticket](const Reading& read) { _show_reading(ticket, read); },
        [this, ticket](const std::exception_ptr& failure) {
            if (ticket != _reading_ticket) return;
            _reading_pending = false;
            std::rethrow_exception(failure);
        });
}

void PatientScreen::_show_reading(quint64 ticket, const Reading& read) {
    if (ticket != _reading_ticket) return;
    // Not while a window waits for a save or a question is open: the screen's
    // values may be what it is about. The answer is shown once that is over.
    if (waiting::active() || QApplication::activeModalWidget()) {
        QTimer::singleShot(250, this, [this, ticket, read] {
            actions::run_guarded(this, [&] { _show_reading(ticket, read); });
        });
        return;
    }
    _reading_pending = false;
    if (!_patient_id || *_patient_id != read.patient_id) return;
    _refresh_header_from(read.patient, &read.recall, true);
    if (_editing_visit()) return refresh_visits();  // the table reads again after the edit
    _show_visits(read.visits);
    _show_summary(read.summary);
}
