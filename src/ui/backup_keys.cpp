/*
 * Collects and rates a new passphrase, asks for an existing one, and puts the recovery key on
 * paper or into a PDF. The passphrase dialog checks both fields again on every change and enables
 * OK only when they agree and are long enough, so a caller that got Accepted can use passphrase()
 * as it is. No key is derived or stored here: typed text goes back to the caller unchecked. Both
 * outputs of the recovery sheet share one path, in which offer_recovery_sheet sets up a QPrinter
 * and paint_recovery_sheet draws on it.
 */
#include "ui/backup_keys.h"

#include "core/config.h"
#include "ui/actions.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace crypto = backup::crypto;

// Rates by length and by how many of four kinds occur: lower case, upper case, digits and the
// rest, which includes spaces. Twelve lower-case letters are "Fair"; twelve with capitals and
// digits have three kinds and are "Strong"; sixteen with those three are "Very strong", as are 24
// of a single kind.
QString passphrase_strength(const QString& passphrase) {
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : passphrase) {
        if (c.isLower())
            lower = true;
        else if (c.isUpper())
            upper = true;
        else if (c.isDigit())
            digit = true;
        else
            other = true;
    }
    const int kinds = int(lower) + int(upper) + int(digit) + int(other);
    const qsizetype n = passphrase.size();
    // Comes first, so that a short passphrase stays "Weak" however many kinds it mixes.
    if (n < shortest_passphrase) return QStringLiteral("Weak");
    // Tested before the "Strong" line, whose conditions these passphrases meet as well.
    if (n >= 24 || (n >= 16 && kinds >= 3)) return QStringLiteral("Very strong");
    if (n >= 16 || kinds >= 3) return QStringLiteral("Strong");
    return QStringLiteral("Fair");
}

PassphraseDialog::PassphraseDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    f_passphrase = new QLineEdit(this);
    f_passphrase->setEchoMode(QLineEdit::Password);
    f_again = new QLineEdit(this);
    f_again->setEchoMode(QLineEdit::Password);
    auto* first = new QLabel(QStringLiteral("&New passphrase:"), this);
    first->setBuddy(f_passphrase);
    auto* second = new QLabel(QStringLiteral("&Again:"), this);
    second->setBuddy(f_again);
    form->addRow(first, f_passphrase);
    form->addRow(second, f_again);
    layout->addLayout(form);
    lbl_strength = new QLabel(this);
    lbl_strength->setTextFormat(Qt::PlainText);
    layout->addWidget(lbl_strength);
    lbl_warning = new QLabel(
        QStringLiteral("If the passphrase and the recovery sheet are both lost, these backups cannot be "
                       "opened by anyone."),
        this);
    lbl_warning->setWordWrap(true);
    lbl_warning->setStyleSheet(QStringLiteral("color: #b00020; font-size: 13px; padding: 4px 0;"));
    layout->addWidget(lbl_warning);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btn_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(f_passphrase, &QLineEdit::textChanged, this, [this] { _update(); });
    connect(f_again, &QLineEdit::textChanged, this, [this] { _update(); });
    setMinimumWidth(460);
    // Called last, since it uses the label and the OK button made above; it leaves OK disabled
    // while the fields are empty.
    _update();
}

QString PassphraseDialog::passphrase() const {
    return f_passphrase->text();
}

// Rewrites the hint and decides whether OK can be pressed. Both fields call it, because a change
// in either can make or break the match.
void PassphraseDialog::_update() {
    const QString typed = f_passphrase->text();
    QString says;
    if (typed.size() < shortest_passphrase)
        says =
            QStringLiteral("At least %1 characters (%2 typed).").arg(shortest_passphrase).arg(typed.size());
    else
        says = QStringLiteral("Strength: %1").arg(passphrase_strength(typed));
    // An empty second field is not reported as a mismatch, as the user may not have reached it
    // yet. OK stays off all the same, because a passphrase of 12 or more never equals an empty
    // text.
    if (!f_again->text().isEmpty() && f_again->text() != typed)
        says += QStringLiteral("  The two do not match.");
    lbl_strength->setText(says);
    btn_ok->setEnabled(typed.size() >= shortest_passphrase && f_again->text() == typed);
}

std::optional<QString> ask_backup_key(QWidget* parent) {
    const std::optional<QString> typed =
        dialogs::password_input(parent, QStringLiteral("Encrypted Backups"),
                                QStringLiteral("The backups' passphrase or recovery key:"));
    // An empty entry counts as cancelled, so callers do not start a slow derivation for it.
    if (!typed || typed->isEmpty()) return std::nullopt;
    return typed;
}

void paint_recovery_sheet(QPaintDevice& device, const QString& clinic, const QString& recovery_key) {
    QPainter painter(&device);
    const QRect page = painter.viewport();
    QFont font = painter.font();
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    // Positions are fractions of the page, so the layout holds at any resolution. With a height of
    // 1400 units a line is 100: the title takes 0 to 100, the clinic and date 100 to 300, the
    // explanation 300 to 600 and the key 700 to 900.
    const int line = page.height() / 14;
    painter.drawText(QRect(page.left(), page.top(), page.width(), line), Qt::AlignCenter,
                     QStringLiteral("Tuskvale backup recovery sheet"));
    font.setBold(false);
    font.setPointSize(12);
    painter.setFont(font);
    painter.drawText(
        QRect(page.left(), page.top() + line, page.width(), 2 * line), Qt::AlignCenter,
        clinic + QStringLiteral("\n") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")));
    painter.drawText(QRect(page.left(), page.top() + 3 * line, page.width(), 3 * line),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("This recovery key opens the clinic's encrypted backups without the "
                                    "passphrase, on any computer with Tuskvale. Keep this sheet locked away "
                                    "from the backups. If the passphrase and this sheet are both lost, the "
                                    "backups cannot be opened by anyone."));
    // Fixed-width and large, because the key has to be typed back from paper by hand.
    font.setFamily(QStringLiteral("monospace"));
    font.setPointSize(20);
    painter.setFont(font);
    painter.drawText(QRect(page.left(), page.top() + 7 * line, page.width(), 2 * line),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, recovery_key);
}

void offer_recovery_sheet(QWidget* parent, const QString& recovery_key) {
    const QString clinic = config::get_text("clinic_name");
    // Comes back to the question after each print or save, so the user can do both or try again
    // after cancelling. Only an answer other than the first two leaves the loop, and the caller
    // shows the key nowhere else.
    for (;;) {
        const int chosen = dialogs::choice(
            parent, QMessageBox::Information, QStringLiteral("Recovery Sheet"),
            QStringLiteral(
                "Print the recovery sheet now, or save it as a PDF to print later. Its recovery key "
                "is shown only this once."),
            {QStringLiteral("Print\u2026"), QStringLiteral("Save as PDF\u2026"), QStringLiteral("Done")});
        if (chosen == 0) {
            QPrinter printer(QPrinter::HighResolution);
            if (dialogs::print_dialog(printer, parent)) paint_recovery_sheet(printer, clinic, recovery_key);
        } else if (chosen == 1) {
            const QString suggested =
                QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                    .filePath(QStringLiteral("Tuskvale recovery sheet.pdf"));
            const QString path = dialogs::save_file(parent, QStringLiteral("Save Recovery Sheet"), suggested,
                                                    QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
            // Cancelling the file dialog returns to the question instead of losing the key.
            if (path.isEmpty()) continue;
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            paint_recovery_sheet(printer, clinic, recovery_key);
        } else {
            return;
        }
    }
}
