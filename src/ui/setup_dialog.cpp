/*
 * Builds a modal form with four required fields and writes them to the configuration when the save
 * button is pressed. The constructor sets up the window and then calls _build_ui, which creates
 * the fields and connects the button to _save. From there _save either warns and leaves the dialog
 * open, or stores the values, sets the done flag and closes with accept().
 */
#include "ui/setup_dialog.h"

#include "core/config.h"
#include "ui/actions.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QFrame* horizontal_line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #7f9db9;"));
    return line;
}

}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tuskvale \u2014 Initial Setup"));
    setMinimumWidth(460);
    setModal(true);
    // Clears just the close-button bit and keeps the other flags. This happens while the dialog is
    // still hidden, because setWindowFlags hides a widget that is already showing.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    _build_ui();
}

void SetupDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* welcome = new QLabel(
        QStringLiteral("Welcome to Tuskvale\nPlease complete the one-time setup to continue."), this);
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; padding: 12px;"));
    layout->addWidget(welcome);
    layout->addWidget(horizontal_line(this));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setLabelAlignment(Qt::AlignRight);
    form->setSpacing(8);

    f_clinic = new QLineEdit(this);
    f_clinic->setPlaceholderText(QStringLiteral("e.g. Smile Dental Clinic"));
    f_doctor = new QLineEdit(this);
    f_doctor->setPlaceholderText(QStringLiteral("e.g. Dr. Niran Kodali"));
    f_contact = new QLineEdit(this);
    f_contact->setPlaceholderText(QStringLiteral("Mobile number"));
    f_address = new QTextEdit(this);
    f_address->setTabChangesFocus(true);  // Tab goes to the next field, as in every form
    f_address->setPlaceholderText(QStringLiteral("Clinic address"));
    f_address->setFixedHeight(70);

    form->addRow(QStringLiteral("Clinic Name *"), f_clinic);
    form->addRow(QStringLiteral("Doctor Name *"), f_doctor);
    form->addRow(QStringLiteral("Contact Number *"), f_contact);
    form->addRow(QStringLiteral("Clinic Address *"), f_address);
    layout->addLayout(form);

    auto* note =
        new QLabel(QStringLiteral("Your database and patient photos are stored inside the Tuskvale folder.\n"
                                  "To back up all data, copy the entire Tuskvale folder."),
                   this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #444; font-size: 13px; padding: 4px 0;"));
    layout->addWidget(note);
    layout->addWidget(horizontal_line(this));

    // The doubled ampersand is drawn as a single one; a lone one would turn the character after it
    // into a keyboard shortcut.
    auto* save = new QPushButton(QStringLiteral("Save && Start Tuskvale"), this);
    save->setObjectName(QStringLiteral("btn_primary"));
    save->setMinimumHeight(36);
    connect(save, &QPushButton::clicked, this, actions::guarded(this, [this] { _save(); }));
    layout->addWidget(save);
}

// Works on trimmed copies, so a field holding just blanks counts as empty. Line breaks inside the
// address are kept.
void SetupDialog::_save() {
    const QString clinic = f_clinic->text().trimmed();
    const QString doctor = f_doctor->text().trimmed();
    const QString contact = f_contact->text().trimmed();
    const QString address = f_address->toPlainText().trimmed();
    // All four fields are checked before the first write, so a refused form changes nothing in the
    // configuration.
    if (clinic.isEmpty() || doctor.isEmpty() || contact.isEmpty() || address.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Required"), QStringLiteral("Please fill in all fields."));
        return;
    }
    config::set_value("clinic_name", clinic.toStdString());
    config::set_value("doctor_name", doctor.toStdString());
    config::set_value("contact", contact.toStdString());
    config::set_value("address", address.toStdString());
    // Set after the four values, so an exception thrown while storing one of them leaves before
    // the setup is marked done.
    config::set_value("is_setup_done", true);
    accept();
}
