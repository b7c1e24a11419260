/*
 * Prepares a draft appointment, shows an entry in a form and stores what the user entered. The
 * constructor copies the entry and the settings, and _build_ui fills the fields from those copies.
 * _save reads the fields into a separate Appointment, checks it and stores it, while _entry stays
 * as what was shown, because a save over a stored entry needs both. When the store finds that the
 * entry was changed elsewhere, _reload replaces _entry and the fields, so the next save starts
 * from the newer state.
 */
#include "ui/appointments/appointment_dialog.h"

#include "core/appointments/appointments.h"
#include "core/appointments/clinic_day.h"
#include "core/appointments/slots.h"
#include "core/calendar.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "ui/actions.h"
#include "ui/appointments/patient_picker.h"
#include "ui/dialog_buttons.h"
#include "ui/time_field.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace appointment_dialog {

// The start stays at the day's opening for another date, and also today when no slot is both still
// to come and outside the break.
Appointment new_entry(const QDate& date, std::optional<qint64> patient_id, QWidget* window) {
    const auto settings = appointment_settings::current();
    Appointment a;
    a.date = date;
    a.chair = 1;
    a.minutes = settings.slot_minutes;
    a.start = settings.day_start;
    if (date == calendar::today()) {
        const QTime now = QTime::currentTime();
        const int minute = now.hour() * 60 + now.minute();
        // A slot that begins this very minute still counts. With slots at 600 and 615 and the
        // clock at 10:07, minute is 607, so 615 is taken.
        for (const int t : slots::times({settings.day_start, settings.day_end, settings.slot_minutes}))
            if (t >= minute && !clinic_day::in_break(settings, t, settings.slot_minutes)) {
                a.start = t;
                break;
            }
    }
    // The id is set only together with the name and mobile of the row that was read; when no
    // patient comes back, the draft has no person at all.
    if (patient_id) {
        if (const auto row = waiting::run(window, waiting::reading(),
                                          [id = *patient_id] { return database::get_patient(id); })) {
            a.patient_id = patient_id;
            a.name = row->text(QStringLiteral("name"));
            a.mobile = row->text(QStringLiteral("mobile"));
        }
    }
    return a;
}

}  // namespace appointment_dialog

// The settings are read once, as the dialog opens: the chairs offered here and the hours checked
// in _save come from this copy, even if they are changed meanwhile.
AppointmentDialog::AppointmentDialog(const Appointment& entry, QWidget* parent)
    : QDialog(parent), _entry(entry), _settings(appointment_settings::current()) {
    setWindowTitle(entry.id ? QStringLiteral("Edit Appointment") : QStringLiteral("New Appointment"));
    setMinimumWidth(460);
    _build_ui();
}

void AppointmentDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    form->setSpacing(6);

    f_mobile = new QLineEdit(this);
    f_mobile->setPlaceholderText(QStringLiteral("Mobile of a patient not yet registered"));
    f_mobile->setAccessibleName(QStringLiteral("Mobile"));
    f_patient = new PatientPicker(f_mobile, this);
    f_patient->show_person(_entry);
    f_patient->setFocus();

    f_date = new QDateEdit(_entry.date, this);
    f_date->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    f_date->setCalendarPopup(true);
    f_date->setAccessibleName(QStringLiteral("Date"));

    // The entry holds minutes after midnight: 615 becomes 10:15. _save does the reverse.
    f_time = new TimeField(QTime(_entry.start / 60, _entry.start % 60), this);
    f_time->setAccessibleName(QStringLiteral("Time"));

    f_minutes = new QSpinBox(this);
    // The range has to come before the value. A new QSpinBox runs from 0 to 99 and cuts what it is
    // given to its range, so 120 minutes set first would end up as 99.
    f_minutes->setRange(5, 8 * 60);
    f_minutes->setSingleStep(_settings.slot_minutes);
    f_minutes->setValue(_entry.minutes > 0 ? _entry.minutes : _settings.slot_minutes);
    f_minutes->setAccessibleName(QStringLiteral("Minutes"));

    f_chair = new QComboBox(this);
    // An entry on a chair beyond the clinic's present number still finds its item: with 2 chairs
    // set and an entry on chair 4, the list runs to 4, and saving does not move the entry.
    const int chairs = std::max(_settings.chairs, _entry.chair);
    for (int c = 1; c <= chairs; ++c) f_chair->addItem(QStringLiteral("Chair %1").arg(c), c);
    f_chair->setCurrentIndex(std::max(0, _entry.chair - 1));
    f_chair->setAccessibleName(QStringLiteral("Chair"));

    f_reason = new QLineEdit(_entry.reason, this);
    f_reason->setAccessibleName(QStringLiteral("Reason"));
    f_note = new QLineEdit(_entry.note, this);
    f_note->setAccessibleName(QStringLiteral("Note"));

    form->addRow(QStringLiteral("Patient:"), f_patient);
    form->addRow(QStringLiteral("Mobile:"), f_mobile);
    form->addRow(QStringLiteral("Date:"), f_date);
    form->addRow(QStringLiteral("Time:"), f_time);
    form->addRow(QStringLiteral("Minutes:"), f_minutes);
    form->addRow(QStringLiteral("Chair:"), f_chair);
    form->addRow(QStringLiteral("Reason:"), f_reason);
    form->addRow(QStringLiteral("Note:"), f_note);
    layout->addLayout(form);

    auto* save = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("Save"));
    // The mobile field is made first (the picker fills it); it comes after the patient.
    dialog_buttons::tab_order(
        {f_patient, f_mobile, f_date, f_time, f_minutes, f_chair, f_reason, f_note, save});
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
}

// The copy of _entry carries along the id and what the form has no field for, such as the status
// and the token. Each early return leaves the dialog open with the fields as typed, and nothing is
// stored before the checks have passed.
void AppointmentDialog::_save() {
    Appointment a = _entry;
    a.patient_id = f_patient->patient_id();
    a.name = f_patient->person_name();
    a.mobile = f_patient->person_mobile();
    if (a.name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Patient name is required."));
        return;
    }
    a.date = f_date->date();
    a.start = f_time->time().hour() * 60 + f_time->time().minute();
    a.minutes = f_minutes->value();
    a.chair = f_chair->currentData().toInt();
    a.reason = f_reason->text().trimmed();
    a.note = f_note->text().trimmed();

    // Within the day's hours and outside its break.
    if (!clinic_day::fits(_settings, a.start, a.minutes)) {
        // The end is wrapped for the message only: an end of 1460 minutes is shown as 20, twenty
        // past midnight.
        dialogs::warning(this, QStringLiteral("Error"),
                         QStringLiteral("The clinic's hours are %1: an appointment from %2 to %3 does "
                                        "not fit them.")
                             .arg(clinic_day::hours_text(_settings), slots::time_text(a.start),
                                  slots::time_text(a.end() % (24 * 60))));  // the clock's time past midnight
        return;
    }
    // The chair's time is checked as the booking is stored: another desk may have taken it a moment ago.
    // A stored entry keeps what other desks changed: only the fields changed here are written, over those
    // shown.
    // On the server the save runs on a worker while the dialog waits.
    const auto store = [&](bool allow_clash) {
        // The work captures its own copies by value, so that it does not read _entry or the local
        // entry from another thread.
        const Appointment shown = _entry;
        const Appointment entered = a;
        if (!shown.id)
            return waiting::run(this, waiting::saving(),
                                [entered, allow_clash] { return appointments::save(entered, allow_clash); });
        // On a change made elsewhere the newer entry is shown first and the same exception is then
        // passed on. That keeps accept() from being reached: the dialog stays open, and the user
        // sees the stored values in place of those typed.
        try {
            waiting::run(this, waiting::saving(), [shown, entered, allow_clash] {
                appointments::save_over(shown, entered, allow_clash);
            });
        } catch (const edits::ChangedElsewhere&) {
            _reload();
            throw;
        }
        return *_entry.id;
    };
    // The first try does not allow a clash, so a taken chair comes back as ChairTaken with the
    // booking in the way. Only a Yes stores again with the clash allowed. An exception from that
    // second call leaves _save, so saved_id is unchanged and the dialog stays open.
    try {
        saved_id = store(false);
    } catch (const appointments::ChairTaken& taken) {
        const Appointment clash = taken.clash;
        const auto answer = dialogs::destructive_question(
            this, QStringLiteral("Chair Booked"),
            QStringLiteral("Chair %1 is already booked at %2 for %3. Book anyway?")
                .arg(QString::number(a.chair), slots::time_text(clash.start), clash.name));
        if (answer != QMessageBox::Yes) return;
        saved_id = store(true);
    }
    accept();
}

// When nothing comes back for the id, _entry and the fields are left as they were. Otherwise
// _entry is replaced before the fields, since it is what the next save is measured against.
void AppointmentDialog::_reload() {
    const qint64 id = _entry.id.value_or(0);
    const auto stored = waiting::run(this, waiting::reading(), [id] { return appointments::get(id); });
    if (!stored) return;
    _entry = *stored;
    f_patient->show_person(_entry);
    f_date->setDate(_entry.date);
    // A negative start is no time of day, so the field then keeps the time it shows.
    if (_entry.start >= 0) f_time->setTime(QTime(_entry.start / 60, _entry.start % 60));
    f_minutes->setValue(_entry.minutes > 0 ? _entry.minutes : _settings.slot_minutes);
    f_chair->setCurrentIndex(std::max(0, f_chair->findData(_entry.chair)));
    f_reason->setText(_entry.reason);
    f_note->setText(_entry.note);
}
