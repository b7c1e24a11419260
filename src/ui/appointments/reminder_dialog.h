#pragma once
// A reminder on its way to a patient: the message, which the desk may still
// change, sent through WhatsApp (a wa.me link opened by the desktop's URL
// handler) or copied to be sent another way.

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace reminders {
// Opens a link with the desktop's URL handler (or the test's opener); false when nothing opened it.
bool open_url(const QUrl& url);
}  // namespace reminders

namespace reminders::testing {
// Replaces the desktop's URL handler (QDesktopServices::openUrl); an empty
// function puts it back. The opener answers whether the link was opened.
void set_url_opener(std::function<bool(const QUrl&)> opener);
}  // namespace reminders::testing

class ReminderDialog : public QDialog {
    Q_OBJECT
public:
    ReminderDialog(const QString& title, const QString& name, const QString& mobile, const QString& message,
                   QWidget* parent = nullptr);

    // "Open WhatsApp": refuses a number that cannot be made valid ("Error"),
    // otherwise opens the link and closes the dialog.
    void _open_whatsapp();
    // "Copy Message": puts the message on the clipboard and closes the dialog.
    void _copy_message();

    QPlainTextEdit* message = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* copy_button = nullptr;

private:
    QString _mobile;
};
