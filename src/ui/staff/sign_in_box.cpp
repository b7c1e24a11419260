/*
 * Asks for a name and a password and hands back the person they belong to. ask() shows the box;
 * _sign_in() gives the check to a background job, whose result either sets person and accepts, or
 * shows a message and leaves the box open. _recover() leads to a new password for the owner but
 * signs nobody in. The mode decides whether the box can be left without a person.
 */
#include "ui/staff/sign_in_box.h"

#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/staff/recovery.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignInBox::SignInBox(QWidget* parent, Mode mode, const QString& name) : QDialog(parent), mode_(mode) {
    setWindowTitle(QStringLiteral("Sign In"));
    setMinimumWidth(380);
    if (mode == Mode::lock) setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    f_name = new QComboBox(this);
    f_name->addItems(staff_store::active_names());
    f_name->setAccessibleName(QStringLiteral("Name"));
    // A name that is not in the list changes nothing, so the first entry stays chosen.
    if (!name.isEmpty()) f_name->setCurrentText(name);
    f_password = new QLineEdit(this);
    f_password->setEchoMode(QLineEdit::Password);
    f_password->setAccessibleName(QStringLiteral("Password"));
    form->addRow(QStringLiteral("Name:"), f_name);
    form->addRow(QStringLiteral("Password:"), f_password);
    layout->addLayout(form);
    lbl_message = new QLabel(this);
    lbl_message->setWordWrap(true);
    lbl_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    layout->addWidget(lbl_message);

    auto* row = new QHBoxLayout();
    btn_recover = new QPushButton(QStringLiteral("Use Recovery Code\u2026"), this);
    btn_recover->setAutoDefault(false);
    row->addWidget(btn_recover);
    row->addStretch();
    btn_sign_in = new QPushButton(QStringLiteral("Sign In"), this);
    btn_sign_in->setObjectName(QStringLiteral("btn_primary"));
    btn_sign_in->setDefault(true);
    row->addWidget(btn_sign_in);
    if (mode == Mode::at_start) {
        auto* quit = new QPushButton(QStringLiteral("Quit"), this);
        row->addWidget(quit);
        connect(quit, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    }
    layout->addLayout(row);
    connect(btn_sign_in, &QPushButton::clicked, this, actions::guarded(this, [this] { _sign_in(); }));
    connect(btn_recover, &QPushButton::clicked, this, actions::guarded(this, [this] { _recover(); }));
    setTabOrder(f_name, f_password);
    setTabOrder(f_password, btn_recover);
    setTabOrder(btn_recover, btn_sign_in);
    (f_name->currentIndex() >= 0 && !name.isEmpty() ? static_cast<QWidget*>(f_password) : f_name)->setFocus();
    // With a single name there is nothing to choose, so typing starts at the password.
    if (f_name->count() == 1) f_password->setFocus();
}

void SignInBox::_sign_in() {
    // One check at a time: another press while one runs is dropped.
    if (jobs_.busy()) return;
    const QString name = f_name->currentText();
    QString password = f_password->text();
    // The job works on its own copy, so the field can be emptied now; after a refusal the password
    // is typed again.
    f_password->clear();
    btn_sign_in->setEnabled(false);
    lbl_message->setText(QStringLiteral("Checking\u2026"));
    jobs_.run(
        this, [name, password] { return staff_store::sign_in(name, password); },
        [this](const staff_store::SignIn& result) {
            btn_sign_in->setEnabled(true);
            if (result.person) {
                // Set before accept(), because ask() reads it as soon as the box has closed.
                person = result.person;
                lbl_message->clear();
                accept();
                return;
            }
            lbl_message->setText(result.message);
            f_password->setFocus();
        },
        [this](const std::exception_ptr& failure) {
            btn_sign_in->setEnabled(true);
            lbl_message->setText(actions::failure_message(failure));
        });
}

void SignInBox::_recover() {
    RecoveryDialog ask(this);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    recovery::show_code(this, ask.fresh_code);
    lbl_message->setText(QStringLiteral("The owner's new password is set: sign in with it."));
    f_password->setFocus();
}

// QDialog sends both Escape and a window close here, so doing nothing in lock mode keeps the box
// open.
void SignInBox::reject() {
    // The lock closes only by signing in; at start Escape is Quit.
    if (mode_ == Mode::at_start) QDialog::reject();
}

// Each round makes a new box. An accepted one with a person ends the loop; otherwise the start
// gives nullopt, while the lock shows the box again.
std::optional<staff::Person> SignInBox::ask(QWidget* parent, Mode mode, const QString& name) {
    for (;;) {
        SignInBox box(parent, mode, name);
        if (dialogs::exec(box) == QDialog::Accepted && box.person) return box.person;
        if (mode == Mode::at_start) return std::nullopt;
        if (dialogs::testing::enabled()) return std::nullopt;  // a test's handler declined the lock
    }
}
