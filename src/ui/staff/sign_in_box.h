#pragma once
// "Sign In": the active staff's names and a password. At start (with "Quit")
// and as the lock over the window (nothing but signing in closes it). The
// hash check runs off the GUI thread. "Use Recovery Code…" lets the owner
// set a new password.

#include "core/staff/roles.h"
#include "ui/background.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SignInBox : public QDialog {
    Q_OBJECT
public:
    enum class Mode { at_start, lock };
    SignInBox(QWidget* parent, Mode mode, const QString& name = QString());

    // Shows the box until someone signs in (or, at start, Quit); the person.
    static std::optional<staff::Person> ask(QWidget* parent, Mode mode, const QString& name = QString());

    void _sign_in();
    // "Use Recovery Code…": the owner sets a new password with the code.
    void _recover();
    void reject() override;

    QComboBox* f_name = nullptr;
    QLineEdit* f_password = nullptr;
    QLabel* lbl_message = nullptr;
    QPushButton* btn_sign_in = nullptr;
    QPushButton* btn_recover = nullptr;
    std::optional<staff::Person> person;
    // For tests: waits until no hash check runs.
    void _wait_for_check() { jobs_.wait_for_done(); }

private:
    Mode mode_;
    background::Jobs jobs_{this, 1};
};
