#pragma once
// First-run setup: the clinic's name, the doctor's name, a contact number and
// the address, stored in the configuration with the setup marked done.

#include <QDialog>

class QLineEdit;
class QTextEdit;

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget* parent = nullptr);

    void _build_ui();
    void _save();

    QLineEdit* f_clinic = nullptr;
    QLineEdit* f_doctor = nullptr;
    QLineEdit* f_contact = nullptr;
    QTextEdit* f_address = nullptr;
};
