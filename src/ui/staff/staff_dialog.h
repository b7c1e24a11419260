#pragma once
// "Staff and Sign-In": while sign-in is off, "Turn on sign-in" (the owner's
// name and password, then the recovery code shown once); once on, the staff
// list with "Add…", "Edit…", "Reset Password…" and "Deactivate", the roles
// described, and the minutes after which an idle desk locks.

#include "ui/background.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

class StaffDialog : public QDialog {
    Q_OBJECT
public:
    explicit StaffDialog(QWidget* parent);

    void _reload();
    void _turn_on();
    void _add();
    void _edit();
    void _reset_password();
    void _deactivate();
    // The recovery code, shown once, with "Print…".
    void _show_recovery_code(const QString& code);
    // The id of the selected person, 0 for none.
    qint64 _selected_id() const;

    QStackedWidget* pages = nullptr;
    QPushButton* btn_turn_on = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_reset = nullptr;
    QPushButton* btn_deactivate = nullptr;
    QSpinBox* f_lock_minutes = nullptr;
    // The lock date: none, a day, or the last days only.
    QComboBox* f_lock_kind = nullptr;
    QDateEdit* f_lock_date = nullptr;
    QSpinBox* f_lock_days = nullptr;
    QPushButton* btn_set_lock = nullptr;
    QLabel* lbl_lock = nullptr;
    void _set_lock();
    void _show_lock();
    // For tests: waits until no hash is being made.
    void _wait_for_work() { jobs_.wait_for_done(); }

Q_SIGNALS:
    // Sign-in was turned on here: the owner is signed in at this desk.
    void signed_in();

private:
    background::Jobs jobs_{this, 1};
};
