#pragma once
// The owner's recovery code: shown once (and printed on request) when it is
// made, and used from "Sign In" to set the owner a new password, which makes
// a fresh code (the old one is used up).

#include "ui/background.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class PasswordFields;

namespace recovery {

// "Recovery Code": the code and the note to write it down; "Print…", "Done".
void show_code(QWidget* parent, const QString& code);

}  // namespace recovery

// "Use Recovery Code": the code and the owner's new password typed twice;
// the codes are checked off the GUI thread. Accepted once the password is set.
class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecoveryDialog(QWidget* parent);

    void _set_password();
    // For tests: waits until no check runs.
    void _wait_for_check() { jobs_.wait_for_done(); }

    QLineEdit* f_code = nullptr;
    PasswordFields* passwords = nullptr;
    QLabel* lbl_message = nullptr;
    QPushButton* btn_set = nullptr;
    QString fresh_code;  // the code that replaces the one used

private:
    background::Jobs jobs_{this, 1};
};
