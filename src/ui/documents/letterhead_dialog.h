#pragma once
// Edits the letterhead settings that the first-run setup does not ask for:
// the doctor's qualification and registration number, and whether the
// prescription prints the patient's conditions.

#include <QDialog>

class QCheckBox;
class QLineEdit;

class LetterheadDialog : public QDialog {
    Q_OBJECT
public:
    explicit LetterheadDialog(QWidget* parent = nullptr);

    void _build_ui();
    // Stores both fields and accepts the dialog.
    void _save();

    QLineEdit* f_qualification = nullptr;
    QLineEdit* f_reg_no = nullptr;
    QCheckBox* chk_print_conditions = nullptr;
};
