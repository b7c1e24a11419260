/*
 * Shows and prints a recovery code, and lets a new owner password be set with such a code.
 * show_code blocks in a box until it is closed, with printing as an option. RecoveryDialog checks
 * its fields, hands the code and password to a worker, and on success keeps the code that comes
 * back in fresh_code for its caller.
 */
#include "ui/staff/recovery.h"

#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/dialog_buttons.h"
#include "ui/staff/password_fields.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery {
namespace {

// Shared by the box and the printed sheet, so both give the same instruction.
const QString code_note = QStringLiteral(
    "Write this down and keep it with the clinic's papers: with it the owner can set a new password.");

void print_code(QWidget* parent, const QString& code) {
    QPrinter printer(QPrinter::HighResolution);
    if (!dialogs::print_dialog(printer, parent)) return;
    // The painter starts after the print dialog, so the page size below reflects the paper chosen
    // there.
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    // The page is split at half its height: on one 1000 units high, the note is centred in the
    // upper 500 and the code starts at the top of the lower 500.
    painter.drawText(page.adjusted(0, 0, 0, -page.height() / 2), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Tuskvale \u2014 the owner's recovery code\n\n") + code_note);
    font.setFamily(QStringLiteral("monospace"));
    font.setPointSize(22);
    painter.setFont(font);
    painter.drawText(page.adjusted(0, page.height() / 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, code);
}

}  // namespace

void show_code(QWidget* parent, const QString& code) {
    QDialog box(parent);
    box.setWindowTitle(QStringLiteral("Recovery Code"));
    auto* layout = new QVBoxLayout(&box);
    auto* note = new QLabel(code_note, &box);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* shown = new QLabel(code, &box);
    QFont big(QStringLiteral("monospace"));
    big.setPointSize(18);
    shown->setFont(big);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setAlignment(Qt::AlignCenter);
    layout->addWidget(shown);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* print = new QPushButton(QStringLiteral("Print\u2026"), &box);
    auto* done = new QPushButton(QStringLiteral("Done"), &box);
    done->setDefault(true);
    // Keeps Print from becoming the default button when it gets the focus, so that role stays with
    // Done.
    print->setAutoDefault(false);
    row->addWidget(print);
    row->addWidget(done);
    layout->addLayout(row);
    // Capturing the box by reference works because it lives on this function's stack until
    // dialogs::exec returns, and the connection ends with it.
    QObject::connect(print, &QPushButton::clicked, &box,
                     actions::guarded(&box, [&box, code] { print_code(&box, code); }));
    QObject::connect(done, &QPushButton::clicked, &box, &QDialog::accept);
    done->setFocus();
    dialogs::exec(box);
}

}  // namespace recovery

RecoveryDialog::RecoveryDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Use Recovery Code"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("Type the recovery code that was shown when sign-in was turned on, "
                                  "and a new password for the owner."),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    f_code = new QLineEdit(this);
    f_code->setAccessibleName(QStringLiteral("Recovery code"));
    form->addRow(QStringLiteral("Recovery Code:"), f_code);
    passwords = new PasswordFields(this, form);
    layout->addLayout(form);
    lbl_message = new QLabel(this);
    lbl_message->setWordWrap(true);
    lbl_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    layout->addWidget(lbl_message);
    btn_set = dialog_buttons::add_accept_and_cancel(this, layout, QStringLiteral("Set Password"));
    connect(btn_set, &QPushButton::clicked, this, actions::guarded(this, [this] { _set_password(); }));
    f_code->setFocus();
}

void RecoveryDialog::_set_password() {
    // One attempt at a time: a further call while the worker is checking does nothing.
    if (jobs_.busy()) return;
    if (f_code->text().trimmed().isEmpty()) {
        f_code->setFocus();
        return;
    }
    // accepted_password has already told the user what is wrong when it returns an empty text, so
    // the method just stops.
    const QString password = passwords->accepted_password(this);
    if (password.isEmpty()) return;
    const QString code = f_code->text();
    btn_set->setEnabled(false);
    lbl_message->setText(QStringLiteral("Checking\u2026"));
    jobs_.run(
        this, [code, password] { return staff_store::recover(code, password); },
        [this](const QString& fresh) {
            btn_set->setEnabled(true);
            // Stored before accept() closes the dialog, so the caller finds the code there once
            // the dialog returns.
            fresh_code = fresh;
            lbl_message->clear();
            accept();
        },
        [this](const std::exception_ptr& failure) {
            btn_set->setEnabled(true);
            lbl_message->setText(actions::failure_message(failure));
            f_code->setFocus();
        });
}
