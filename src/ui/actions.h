#pragma once
// The one failure guard for user actions, and the seam through which every
// message box, file dialog, print dialog and modal dialog is shown, so that
// tests can answer them without a person.

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QPrinter;

namespace dialogs {

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
void warning(QWidget* parent, const QString& title, const QString& text);
// A warning with text under a "Details" button (shown folded).
void warning(QWidget* parent, const QString& title, const QString& text, const QString& details);
void information(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                            QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);
// A question whose Yes destroys or replaces something (a deletion, a
// cancellation, a restore, a merge). Its default (Enter) is the answer that
// keeps things as they are: Cancel when offered, else No.
QMessageBox::StandardButton destructive_question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                        QMessageBox::No);
// A message box whose buttons carry texts of their own (the one at
// `default_index` is the default, the first unless told; the last answers
// Escape); the index of the button pressed.
int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& buttons, int default_index = 0);

// Qt's standard about box.
void about(QWidget* parent, const QString& title, const QString& text);

// Qt's standard file dialogs; an empty result means cancelled.
QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
QStringList open_files(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
// Qt's standard folder dialog; an empty result means cancelled. Tests answer it with queue_file.
QString choose_folder(QWidget* parent, const QString& title, const QString& dir);

// Qt's standard save dialog, starting at `suggested` (a full path) and adding
// `default_suffix` to a name typed without one; an empty result means cancelled.
QString save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                  const QString& default_suffix);

// Asks for one line of text; no value when cancelled.
std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text = QString());
// The same with the typed characters hidden (a password); tests answer it with queue_text.
std::optional<QString> password_input(QWidget* parent, const QString& title, const QString& label);

// The standard print dialog for `printer`; true when the user accepted it.
bool print_dialog(QPrinter& printer, QWidget* parent);

// Qt's print preview for `printer`: `paint` draws the pages, for the preview
// and again for the printer when the user prints. True when the user printed.
bool print_preview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint);

// Runs a dialog modally and returns its result code.
int exec(QDialog& dialog);

namespace testing {

struct Shown {
    QString kind;  // "warning", "information", "critical", "question", "about",
                   // "save_file", "text_input", "print_preview"
    QString title;
    QString text;
    QWidget* parent = nullptr;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QStringList buttons;    // a choice's button texts
    QString details;        // the text under "Details", if any
    int default_index = 0;  // a choice's default (Enter)
};

// While enabled, nothing blocks: message boxes are recorded and answered
// from the queue (else with No, Cancel or Ok), file dialogs return the
// queued names (else cancel), print dialogs and print previews the queued
// answer (else cancel; an accepted preview paints on the printer), text inputs
// the queued text (else cancel), and modal dialogs go to the dialog handler
// (else they are rejected).
void enable();
void disable();
bool enabled();
void queue_button(QMessageBox::StandardButton button);
// Answers the next choice() with the button at `index` (else the last button).
void queue_choice(int index);
void queue_file(const QString& path);
void queue_text(std::optional<QString> text);
void queue_files(const QStringList& paths);
void queue_print(bool accept);
// Answers the next print dialog with the printer set to write a PDF file, as
// when the user picks printing to a file (and then prints, or cancels).
void queue_print_to_file(const QString& pdf_path, bool accept = true);
void set_dialog_handler(std::function<int(QDialog&)> handler);
// Runs as each message box is shown, before it is answered: what happens
// while a box is open (a reading handed back, say).
void set_message_handler(std::function<void(const Shown&)> handler);
const std::vector<Shown>& shown();
void clear();

}  // namespace testing
}  // namespace dialogs

namespace actions {

// Shows a failure that ended a user action: a warning box titled "Error",
// with what the system itself said under "Details" when there is such.
void report_failure(QWidget* parent, const QString& message, const QString& details = QString());

// The message of a failure. A worker's exception handed over by its future
// (wrapped by Qt as QUnhandledException) gives the worker's own message.
QString failure_message(std::exception_ptr failure);
// The system's own words behind a failure whose message is the desk's
// sentence (the clinic server's libpq text), else empty.
QString failure_details(std::exception_ptr failure);

// Runs one user action; an exception that leaves it ends the action there
// and is shown, so none ever crosses Qt's event loop.
template <class F>
void run_guarded(QWidget* parent, F&& action) noexcept {
    try {
        try {
            action();
        } catch (...) {
            report_failure(parent, failure_message(std::current_exception()),
                           failure_details(std::current_exception()));
        }
    } catch (...) {
        // Showing the failure failed as well; the action is over either way.
    }
}

// A slot for a signal without arguments (or whose arguments are not needed).
template <class F>
auto guarded(QWidget* parent, F action) {
    return [parent, action]() { run_guarded(parent, action); };
}

}  // namespace actions
