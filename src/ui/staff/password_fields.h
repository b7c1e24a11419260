#pragma once
// A new password typed twice, with its strength shown as it is typed: the
// fields of "Turn on sign-in", "Add…" and "Reset Password…".

#include <QObject>
#include <QString>

class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

class PasswordFields : public QObject {
    Q_OBJECT
public:
    // Adds "Password:", "Repeat:" and the strength line to `form`.
    PasswordFields(QWidget* parent, QFormLayout* form, int shortest = 8);

    // The password when both fields agree and it is long enough; else says
    // why (a warning box) and gives an empty text.
    QString accepted_password(QWidget* parent) const;

    QLineEdit* f_password = nullptr;
    QLineEdit* f_repeat = nullptr;
    QLabel* lbl_strength = nullptr;

private:
    void _show_strength();
    int shortest_;
};
