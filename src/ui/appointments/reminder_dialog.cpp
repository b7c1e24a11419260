/*
 * Shows one message for one person, lets the desk edit it, and either opens it as a WhatsApp link
 * or copies it to the clipboard. The mobile is kept as given and turned into a number only when
 * "Open WhatsApp" is pressed. Links go through reminders::open_url(), which asks a replaceable
 * opener first and the desktop otherwise. A refused number or a link that does not open leaves the
 * dialog open, so the message can still be copied.
 */
#include "ui/appointments/reminder_dialog.h"

#include "core/appointments/appointment_settings.h"
#include "core/appointments/whatsapp.h"
#include "ui/actions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace reminders::testing {
namespace {

// One function for the whole program, created empty on first use; set_url_opener() writes it and
// open_url() reads it.
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f;
    return f;
}

}  // namespace

void set_url_opener(std::function<bool(const QUrl&)> f) {
    opener() = std::move(f);
}

}  // namespace reminders::testing

namespace reminders {

// An empty std::function counts as false, so without a replacement the link goes to the desktop.
bool open_url(const QUrl& url) {
    const auto& replaced = testing::opener();
    return replaced ? replaced(url) : QDesktopServices::openUrl(url);
}

}  // namespace reminders

ReminderDialog::ReminderDialog(const QString& title, const QString& name, const QString& mobile,
                               const QString& text, QWidget* parent)
    : QDialog(parent), _mobile(mobile) {
    setWindowTitle(title);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    // Both values are put in by one arg() call, so a name that happens to contain "%2" is not
    // filled with the mobile.
    auto* to = new QLabel(
        QStringLiteral("To: %1, %2").arg(name, mobile.isEmpty() ? QStringLiteral("no mobile") : mobile),
        this);
    // Without this the label would guess the format, and a name that looks like markup would not
    // show as typed.
    to->setTextFormat(Qt::PlainText);
    layout->addWidget(to);
    layout->addWidget(new QLabel(QStringLiteral("Message:"), this));
    message = new QPlainTextEdit(text, this);
    message->setTabChangesFocus(true);  // Tab goes to the buttons, as in every form
    message->setAccessibleName(QStringLiteral("Message"));
    message->setTabChangesFocus(true);
    message->setMinimumHeight(110);
    layout->addWidget(message, 1);

    auto* buttons = new QHBoxLayout();
    open_button = new QPushButton(QStringLiteral("Open WhatsApp"), this);
    open_button->setObjectName(QStringLiteral("btn_primary"));
    open_button->setDefault(true);
    copy_button = new QPushButton(QStringLiteral("Copy Message"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(open_button);
    buttons->addWidget(copy_button);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(open_button, &QPushButton::clicked, this, actions::guarded(this, [this] { _open_whatsapp(); }));
    connect(copy_button, &QPushButton::clicked, this, actions::guarded(this, [this] { _copy_message(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ReminderDialog::_open_whatsapp() {
    // The country code is read at the press, so a change in the settings counts for a dialog
    // already open.
    const whatsapp::Reading read =
        whatsapp::read_number(_mobile, appointment_settings::current().phone_country_code);
    const auto& number = read.number;
    // Comes before the check for a missing number, so a landline gets its own explanation and not
    // the general one.
    if (read.landline) {
        dialogs::warning(this, QStringLiteral("Error"), whatsapp::landline_text(_mobile));
        return;
    }
    if (!number) {
        dialogs::warning(this, QStringLiteral("Error"),
                         _mobile.trimmed().isEmpty()
                             ? QStringLiteral("There is no mobile number to send the message to.")
                             : QStringLiteral("The mobile number \"%1\" is not a number WhatsApp can reach. "
                                              "Correct it in the patient file, or copy the message instead.")
                                   .arg(_mobile));
        return;
    }
    // Takes the text as it stands in the field, with the desk's changes.
    if (!reminders::open_url(whatsapp::link(*number, message->toPlainText()))) {
        dialogs::warning(this, QStringLiteral("Error"),
                         QStringLiteral("The WhatsApp link could not be opened: no program on this computer "
                                        "opens web links. Copy the message instead."));
        return;
    }
    accept();
}

// Closes as accepted, just as an opened link does; the result does not tell a caller which of the
// two happened.
void ReminderDialog::_copy_message() {
    QGuiApplication::clipboard()->setText(message->toPlainText());
    accept();
}
