/*
 * Two dialogs that gather staff details and hand them back through their members; neither stores
 * anything itself. Both check their input in the accept button's handler and call
 * QDialog::accept() only once it passes, so a caller that sees the dialog accepted can read the
 * results.
 */
#include "ui/staff/member_dialog.h"

#include "ui/dialog_buttons.h"
#include "ui/staff/password_fields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MemberDialog::MemberDialog(QWidget* parent, bool with_password, const QString& name, staff::Role role)
    : QDialog(parent) {
    setWindowTitle(with_password ? QStringLiteral("Add Staff") : QStringLiteral("Edit Staff"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    f_name = new QLineEdit(name, this);
    f_name->setAccessibleName(QStringLiteral("Name"));
    f_role = new QComboBox(this);
    f_role->setAccessibleName(QStringLiteral("Role"));
    for (const staff::Role r : staff::all_roles()) f_role->addItem(staff::role_name(r), static_cast<int>(r));
    // The role is looked up by its stored number and not by position, so the order of all_roles()
    // does not matter.
    f_role->setCurrentIndex(f_role->findData(static_cast<int>(role)));
    lbl_role = new QLabel(this);
    lbl_role->setWordWrap(true);
    form->addRow(QStringLiteral("Name:"), f_name);
    form->addRow(QStringLiteral("Role:"), f_role);
    form->addRow(QString(), lbl_role);
    if (with_password) passwords = new PasswordFields(this, form);
    layout->addLayout(form);
    QPushButton* accept = dialog_buttons::add_accept_and_cancel(
        this, layout, with_password ? QStringLiteral("Add") : QStringLiteral("Save"));
    // Inside this constructor the bare names role and name mean the parameters, so the methods
    // that read the widgets are called through this.
    const auto describe = [this] { lbl_role->setText(staff::role_description(this->role())); };
    connect(f_role, &QComboBox::currentIndexChanged, this, describe);
    // The first selection was made before the signal was connected, so the description is filled
    // in once by hand.
    describe();
    connect(accept, &QPushButton::clicked, this, [this] {
        if (this->name().isEmpty()) {
            f_name->setFocus();
            return;
        }
        // The password fields exist only when a first password is asked for; otherwise this step
        // is skipped and password stays empty.
        if (passwords) {
            password = passwords->accepted_password(this);
            if (password.isEmpty()) return;
        }
        QDialog::accept();
    });
}

// Trims the ends and reduces inner runs of whitespace to one space: "  front   desk " becomes
// "front desk".
QString MemberDialog::name() const {
    return f_name->text().simplified();
}

staff::Role MemberDialog::role() const {
    return static_cast<staff::Role>(f_role->currentData().toInt());
}

NewPasswordDialog::NewPasswordDialog(QWidget* parent, const QString& title, const QString& intro,
                                     bool with_name)
    : QDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(intro, this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout();
    if (with_name) {
        f_name = new QLineEdit(this);
        f_name->setAccessibleName(QStringLiteral("Owner's name"));
        form->addRow(QStringLiteral("Owner's Name:"), f_name);
    }
    passwords = new PasswordFields(this, form);
    layout->addLayout(form);
    QPushButton* accept = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("OK"));
    connect(accept, &QPushButton::clicked, this, [this] {
        // Without with_name, f_name stays null and the name is not checked.
        if (f_name && f_name->text().simplified().isEmpty()) {
            f_name->setFocus();
            return;
        }
        password = passwords->accepted_password(this);
        if (!password.isEmpty()) QDialog::accept();
    });
}
