#pragma once
// "Clinic Hours": the book's chairs and hours, and the texts and numbers of
// the reminders and recalls. Only what the user changes is written.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTimeEdit;

class ClinicHoursDialog : public QDialog {
    Q_OBJECT
public:
    explicit ClinicHoursDialog(QWidget* parent = nullptr);

    // "Save": refuses settings that cannot work ("Error"), else writes the changed ones and closes.
    void _save();

    QSpinBox* f_chairs = nullptr;
    QTimeEdit* f_day_start = nullptr;
    QTimeEdit* f_day_end = nullptr;
    QSpinBox* f_slot_minutes = nullptr;
    // The day's break: none while unticked.
    QCheckBox* f_break = nullptr;
    QTimeEdit* f_break_start = nullptr;
    QTimeEdit* f_break_end = nullptr;
    QLineEdit* f_country_code = nullptr;
    QPlainTextEdit* f_appointment_message = nullptr;
    QPlainTextEdit* f_recall_message = nullptr;
    QSpinBox* f_recall_months = nullptr;
};
