/*
 * Adds a pair of password fields and a hint line to a form owned by someone else. Typing in the
 * first field updates the hint, while accepted_password does the binding check when the dialog is
 * confirmed. Both use the same minimum length, shortest_.
 */
#include "ui/staff/password_fields.h"

#include "core/staff/staff_store.h"
#include "ui/actions.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

QLineEdit* hidden_field(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(name);
    return field;
}

}  // namespace

PasswordFields::PasswordFields(QWidget* parent, QFormLayout* form, int shortest)
    : QObject(parent), shortest_(shortest) {
    f_password = hidden_field(parent, QStringLiteral("Password"));
    f_repeat = hidden_field(parent, QStringLiteral("Repeat the password"));
    lbl_strength = new QLabel(parent);
    form->addRow(QStringLiteral("Password:"), f_password);
    form->addRow(QStringLiteral("Repeat:"), f_repeat);
    form->addRow(QString(), lbl_strength);
    connect(f_password, &QLineEdit::textChanged, this, [this] { _show_strength(); });
    _show_strength();
}

void PasswordFields::_show_strength() {
    const QString typed = f_password->text();
    if (typed.isEmpty()) {
        lbl_strength->setText(QStringLiteral("At least %1 characters.").arg(shortest_));
        return;
    }
    // With the default minimum of 8, seven characters read "too short"; from eight on the store's
    // rating is shown.
    lbl_strength->setText(QStringLiteral("Strength: %1")
                              .arg(typed.size() < shortest_
                                       ? QStringLiteral("too short")
                                       : staff_store::strength_words(staff_store::password_strength(typed))));
}

// Length is tested before equality, so a short password gets the length warning even if the repeat
// differs too. The text is compared and returned untrimmed, and callers take an empty result as a
// refusal.
QString PasswordFields::accepted_password(QWidget* parent) const {
    const QString typed = f_password->text();
    if (typed.size() < shortest_) {
        dialogs::warning(parent, QStringLiteral("Password"),
                         QStringLiteral("The password needs at least %1 characters.").arg(shortest_));
        return QString();
    }
    if (typed != f_repeat->text()) {
        dialogs::warning(parent, QStringLiteral("Password"), QStringLiteral("The two passwords differ."));
        return QString();
    }
    return typed;
}
