#pragma once
// One person of the staff: name and role (each role described), and on
// "Add…" the first password.

#include "core/staff/roles.h"

#include <QDialog>

class PasswordFields;
class QComboBox;
class QLabel;
class QLineEdit;

class MemberDialog : public QDialog {
    Q_OBJECT
public:
    // `with_password`: "Add…" (a first password), else "Edit…".
    MemberDialog(QWidget* parent, bool with_password, const QString& name = QString(),
                 staff::Role role = staff::Role::receptionist);

    QString name() const;
    staff::Role role() const;
    // The password typed (empty for "Edit…").
    QString password;

    QLineEdit* f_name = nullptr;
    QComboBox* f_role = nullptr;
    QLabel* lbl_role = nullptr;
    PasswordFields* passwords = nullptr;
};

// "Reset Password…" and "Turn on sign-in" ask for a new password the same way.
class NewPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // With `with_name`, the owner's name is asked first.
    NewPasswordDialog(QWidget* parent, const QString& title, const QString& intro, bool with_name);
    QLineEdit* f_name = nullptr;
    PasswordFields* passwords = nullptr;
    QString password;
};
