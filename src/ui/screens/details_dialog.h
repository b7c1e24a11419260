#pragma once
// "Correct Details": the registration's fields of a patient, filled with what
// is stored; Save writes the fields the user changed (core/patients/details.h).

#include "core/patients/details.h"
#include "core/store/row.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class DetailsDialog : public QDialog {
    Q_OBJECT
public:
    // `patient` is the row the file shows (database::get_patient).
    DetailsDialog(const Row& patient, QWidget* parent = nullptr);

    // Checks the fields and stores the changed ones; accepts the dialog when
    // stored, rejects it when another desk changed the file meanwhile.
    void _save();
    // How many fields the last save wrote; whether it was refused for another desk's change.
    int _written = 0;
    bool _refused = false;

    QLineEdit* f_name = nullptr;
    QLineEdit* f_dob = nullptr;
    QComboBox* f_sex = nullptr;
    QLineEdit* f_mobile = nullptr;
    QPlainTextEdit* f_address = nullptr;
    QPlainTextEdit* f_history = nullptr;

private:
    qint64 _patient_id = 0;
    patient_details::Details _shown;
    QString _shown_dob;  // the date of birth as the field first showed it
};
