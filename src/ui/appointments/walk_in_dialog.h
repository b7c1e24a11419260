#pragma once
// "Add Walk-in": a patient chosen from the register, or a name and mobile
// typed for one not yet registered, who takes the day's next token.

#include "core/appointments/appointment.h"

#include <QDate>
#include <QDialog>

class PatientPicker;
class QLineEdit;

class WalkInDialog : public QDialog {
    Q_OBJECT
public:
    WalkInDialog(const QDate& date, QWidget* parent = nullptr);

    // "Add": gives the person the next token of the day, then closes.
    void _add();

    PatientPicker* f_patient = nullptr;
    QLineEdit* f_mobile = nullptr;
    QLineEdit* f_reason = nullptr;
    // The walk-in as stored, once added.
    std::optional<Appointment> added;

private:
    QDate _date;
};
