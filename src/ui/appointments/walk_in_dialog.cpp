/*
 * Collects a person and a reason, then adds them as today's walk-in or saves them over a stored
 * one. Both constructors build the same form; the one given an entry keeps it in _entry and fills
 * the form from it. That optional alone decides in _add() between adding and saving. The stored
 * result is left in added before the dialog closes, for the caller to read.
 */
#include "ui/appointments/walk_in_dialog.h"

#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "ui/actions.h"
#include "ui/appointments/patient_picker.h"
#include "ui/dialog_buttons.h"
#include "ui/waiting.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString dmy(const QDate& day) {
    return day.toString(QStringLiteral("dd-MM-yyyy"));
}

}  // namespace

WalkInDialog::WalkInDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Walk-in"));
    _build_ui(QStringLiteral("Add"));
    lbl_day->setText(QStringLiteral("Walk-in for today, %1").arg(dmy(calendar::today())));
}

// _entry keeps the whole stored appointment, so the fields this form does not show, such as the
// date and the token, go back with the save.
WalkInDialog::WalkInDialog(const Appointment& entry, QWidget* parent) : QDialog(parent), _entry(entry) {
    setWindowTitle(QStringLiteral("Edit Walk-in"));
    _build_ui(QStringLiteral("Save"));
    // An entry without a token is shown as token 0.
    lbl_day->setText(
        QStringLiteral("Walk-in of %1, token %2").arg(dmy(entry.date)).arg(entry.token.value_or(0)));
    f_patient->show_person(entry);
    f_reason->setText(entry.reason);
}

void WalkInDialog::_build_ui(const QString& accept_text) {
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    lbl_day = new QLabel(this);
    layout->addWidget(lbl_day);
    auto* form = new QFormLayout();
    f_mobile = new QLineEdit(this);
    f_mobile->setPlaceholderText(QStringLiteral("Mobile of a patient not yet registered"));
    f_mobile->setAccessibleName(QStringLiteral("Mobile"));
    f_patient = new PatientPicker(f_mobile, this);
    f_patient->setFocus();
    f_reason = new QLineEdit(this);
    f_reason->setAccessibleName(QStringLiteral("Reason"));
    form->addRow(QStringLiteral("Patient:"), f_patient);
    form->addRow(QStringLiteral("Mobile:"), f_mobile);
    form->addRow(QStringLiteral("Reason:"), f_reason);
    layout->addLayout(form);

    auto* add = dialog_buttons::add_accept_and_cancel(this, layout, accept_text);
    // The mobile field is made first (the picker fills it); it comes after the patient.
    dialog_buttons::tab_order({f_patient, f_mobile, f_reason, add});
    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add(); }));
}

void WalkInDialog::_add() {
    // Starts from the stored entry, or from an empty one for a new walk-in, and overwrites just
    // the four fields of the form.
    Appointment person = _entry.value_or(Appointment{});
    person.patient_id = f_patient->patient_id();
    person.name = f_patient->person_name();
    person.mobile = f_patient->person_mobile();
    person.reason = f_reason->text().trimmed();
    if (person.name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Patient name is required."));
        return;
    }
    const bool stored = _entry.has_value();
    // Read at the click, not at opening: a dialog left open past midnight adds to the new day.
    // Saving does not use it.
    const QDate today = calendar::today();
    added = waiting::run(this, waiting::saving(), [person, stored, today] {
        return stored ? appointments::save_walk_in(person) : appointments::add_walk_in(person, today);
    });
    // Reached only when the store call did not throw; after a failure the dialog stays open with
    // what was typed.
    accept();
}
