#include "ui/appointments/walk_in_dialog.h"

#include "core/appointments/appointments.h"
#include "ui/actions.h"
#include "ui/appointments/patient_picker.h"
#include "ui/dialog_buttons.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WalkInDialog::WalkInDialog(const QDate& date, QWidget* parent) : QDialog(parent), _date(date) {
    setWindowTitle(QStringLiteral("Add Walk-in"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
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

    auto* add = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("Add"));
    // The mobile field is made first (the picker fills it); it comes after the patient.
    dialog_buttons::tab_order({f_patient, f_mobile, f_reason, add});
    connect(add, &QPushButton::clicked, this, actions::guarded(this, [this] { _add(); }));
}

void WalkInDialog::_add() {
    Appointment person;
    person.patient_id = f_patient->patient_id();
    person.name = f_patient->person_name();
    person.mobile = f_patient->person_mobile();
    person.reason = f_reason->text().trimmed();
    if (person.name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Patient name is required."));
        return;
    }
    added = appointments::add_walk_in(person, _date);
    accept();
}
