#pragma once
// "Add Walk-in": a patient chosen from the register, or a name and mobile
// typed for one not yet registered, who takes today's next token. "Edit
// Walk-in" mends the person and the reason of one already in the queue.

#include "core/appointments/appointment.h"

#include <QDialog>

class PatientPicker;
class QLabel;
class QLineEdit;

class WalkInDialog : public QDialog {
    Q_OBJECT
public:
    // A new walk-in: always today's.
    explicit WalkInDialog(QWidget* parent = nullptr);
    // The stored walk-in `entry`, to edit.
    explicit WalkInDialog(const Appointment& entry, QWidget* parent = nullptr);

    // "Add" (or "Save"): gives the person the next token of today (or stores
    // the changed person and reason), then closes.
    void _add();

    QLabel* lbl_day = nullptr;
    PatientPicker* f_patient = nullptr;
    QLineEdit* f_mobile = nullptr;
    QLineEdit* f_reason = nullptr;
    // The walk-in as stored, once added or saved.
    std::optional<Appointment> added;

private:
    void _build_ui(const QString& accept_text);
    std::optional<Appointment> _entry;
};
