// The patient file's header read again: after another desk changed the
// patient, and after a save of this desk was refused. A field its user has
// not changed takes what is stored now; one being changed keeps what its user
// typed, and the value it was changed from, so that its save is judged
// against that (core/store/edits.h).
#include "core/appointments/recalls.h"
#include "core/dates.h"
#include "core/store/database.h"
#include "ui/screens/patient_screen.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <vector>

namespace {

QString age_text(const Row& patient) {
    if (patient.is_null(QStringLiteral("dob"))) return {};
    const auto dob = dates::read_ymd(patient.text(QStringLiteral("dob")).left(10));
    return dob ? QString::number(dates::age_years(*dob, QDate::currentDate())) : QString();
}

QString status_text(const Row& patient) {
    const QString status = patient.text(QStringLiteral("status"));
    return status.isEmpty() ? QStringLiteral("Open") : status;
}

void show_text(QLineEdit* field, const QString& text) {
    if (field->text() == text) return;
    field->setText(text);
    field->setCursorPosition(0);
}

Row with_values(const Row& row, const Row& from, const QStringList& keys) {
    Row out;
    for (const auto& [k, v] : row.items()) out.append(k, keys.contains(k) ? from.value(k) : v);
    return out;
}

}  // namespace

void PatientScreen::refresh_header(bool keep_typing) {
    if (!_patient_id || !_patient) return;
    ++_reading_ticket;  // a reading on its way is older than this one
    _reading_pending = false;
    const qint64 id = *_patient_id;
    _refresh_header_from(
        waiting::run(this, patient_screen::opening(), [id] { return database::get_patient(id); }), nullptr,
        keep_typing);
}

void PatientScreen::_refresh_header_from(const std::optional<Row>& stored, const recalls::Recall* recall,
                                         bool keep_typing) {
    if (!_patient) return;
    if (!stored) return;  // no longer registered: the file keeps what it shows
    // The fields nobody has typed in follow the store: leaving asks only of what was typed.
    std::vector<QLineEdit*> untouched;
    for (QLineEdit* field : {h_age, h_mobile, h_history, h_recall, h_recall_reason})
        if (const auto held = _header_shown.find(field);
            held != _header_shown.end() && held->second == field->text())
            untouched.push_back(field);
    const Row shown = *_patient;
    QStringList kept;  // the columns whose field its user is changing
    const auto changing = [&](bool edited, std::initializer_list<const char*> columns) {
        if (!keep_typing || !edited) return false;
        for (const char* column : columns) kept << QLatin1String(column);
        return true;
    };
    h_name->setText(stored->text(QStringLiteral("name")));
    h_sex->setText(stored->text(QStringLiteral("sex")));
    if (!changing(h_age->text() != age_text(shown), {"dob"})) {
        show_text(h_age, age_text(*stored));
        show_text(h_dob, patient_screen::_fmt_date(stored->value(QStringLiteral("dob"))));
    }
    if (!changing(h_mobile->text() != shown.text(QStringLiteral("mobile")), {"mobile"}))
        show_text(h_mobile, stored->text(QStringLiteral("mobile")));
    if (!changing(h_history->text() != shown.text(QStringLiteral("medical_history")), {"medical_history"}))
        show_text(h_history, stored->text(QStringLiteral("medical_history")));
    if (!changing(h_status->currentText() != status_text(shown), {"status"})) {
        // Showing the stored status must not store it again.
        const QSignalBlocker block(h_status);
        const int index = h_status->findText(status_text(*stored), Qt::MatchExactly | Qt::MatchCaseSensitive);
        h_status->setCurrentIndex(index >= 0 ? index : 0);
    }
    _patient = with_values(*stored, shown, kept);

    const QString due_shown = _recall_shown.due ? dates::to_dmy(*_recall_shown.due) : QString();
    const bool recall_edited = h_recall->text() != due_shown ||
                               h_recall_reason->text() != _recall_shown.reason || _recall_hint->isVisible();
    if (!keep_typing || !recall_edited) recall ? _show_recall(*recall) : _load_recall();
    for (QLineEdit* field : untouched) _header_shown[field] = field->text();
}
