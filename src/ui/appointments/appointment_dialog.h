#pragma once
// "New Appointment" and "Edit Appointment": who, when, on which chair and
// why. A time outside the clinic's hours is refused; a chair already booked
// at that time asks first.

#include "core/appointments/appointment.h"
#include "core/appointments/appointment_settings.h"

#include <QDialog>

class PatientPicker;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

class AppointmentDialog : public QDialog {
    Q_OBJECT
public:
    // A new appointment when `entry` has no id (its date, start, chair and
    // person prefilled), else the stored one to edit.
    explicit AppointmentDialog(const Appointment& entry, QWidget* parent = nullptr);

    // "Save": checks and stores, then closes; the id stored is saved_id.
    void _save();

    PatientPicker* f_patient = nullptr;
    QLineEdit* f_mobile = nullptr;
    QDateEdit* f_date = nullptr;
    QTimeEdit* f_time = nullptr;
    QSpinBox* f_minutes = nullptr;
    QComboBox* f_chair = nullptr;
    QLineEdit* f_reason = nullptr;
    QLineEdit* f_note = nullptr;
    qint64 saved_id = 0;

private:
    void _build_ui();
    // Shows the entry as stored now (a save over what was shown was refused).
    void _reload();
    Appointment _entry;
    appointment_settings::Settings _settings;
};

namespace appointment_dialog {
// A new appointment for `patient_id` (or none) on `date` at the first slot
// that has not begun yet (the day's first slot on another day), on chair 1.
// The patient is read while `window` waits.
Appointment new_entry(const QDate& date, std::optional<qint64> patient_id = {}, QWidget* window = nullptr);
}  // namespace appointment_dialog
