/*
 * Shows the application's message boxes, file, print and text dialogs, or, once testing is
 * enabled, answers them from queues without opening a window. Each public dialog function first
 * looks at one shared state: when enabled it takes the front of the matching queue, or a
 * cancel-like default when that is empty, and otherwise it runs the Qt dialog and blocks until it
 * closes. Most of them also append a record of what would have been shown, for a test to read
 * afterwards. The failure functions at the end turn a caught exception into text and show it
 * through the same warning box, so failures can be observed in tests too.
 */
#include "ui/actions.h"

#include "core/store/pg.h"

#include <QException>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <deque>

namespace dialogs {
namespace {

// Scripted answers and the record of what was shown. Each queue is used from the front, in the
// order a test filled it. prints and print_files describe the same answers, one entry each, so
// they must be pushed, popped and cleared together.
struct TestState {
    bool enabled = false;
    std::deque<QMessageBox::StandardButton> buttons;
    std::deque<int> choices;
    std::deque<QStringList> files;
    std::deque<bool> prints;
    std::deque<QString> print_files;  // one per queued answer; empty: leave the printer as it is
    std::deque<std::optional<QString>> texts;
    std::function<int(QDialog&)> dialog_handler;
    std::function<void(const testing::Shown&)> message_handler;
    std::vector<testing::Shown> shown;
};

// A function-local static, built on first use and shared by the dialog functions and the testing
// functions. Access takes no lock.
TestState& state() {
    static TestState s;
    return s;
}

// A queued button is returned as it is, without a check that the box offers it. With an empty
// queue the answer leans towards refusing: Yes|No|Cancel gives No, Ok|Cancel gives Cancel, and a
// plain Ok box gives Ok.
QMessageBox::StandardButton test_answer(QMessageBox::StandardButtons buttons) {
    auto& s = state();
    if (!s.buttons.empty()) {
        const auto b = s.buttons.front();
        s.buttons.pop_front();
        return b;
    }
    if (buttons & QMessageBox::No) return QMessageBox::No;
    if (buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
    return QMessageBox::Ok;
}

// These words end up in Shown::kind, so tests that compare kinds depend on them. A box without an
// icon is recorded as "message".
QString kind_of(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Warning:
            return QStringLiteral("warning");
        case QMessageBox::Information:
            return QStringLiteral("information");
        case QMessageBox::Critical:
            return QStringLiteral("critical");
        case QMessageBox::Question:
            return QStringLiteral("question");
        default:
            return QStringLiteral("message");
    }
}

// Takes one queued answer, which may hold several paths. An empty queue and a queued empty list
// look the same to the callers: both mean cancelled.
QStringList next_files() {
    auto& s = state();
    if (s.files.empty()) return {};
    QStringList f = s.files.front();
    s.files.pop_front();
    return f;
}

}  // namespace

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    if (state().enabled) {
        state().shown.push_back({kind_of(icon), title, text, parent, default_button});
        // The record is added first, so the handler already finds this box in shown(), and it may
        // still queue the button that test_answer takes next. The handler is copied so that
        // replacing or clearing the stored one from inside it does not destroy the function being
        // run.
        if (const auto handler = state().message_handler) handler(state().shown.back());
        return test_answer(buttons);
    }
    QMessageBox box(icon, title, QString(), buttons, parent);
    // With NoButton the choice of default is left to Qt.
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // Messages carry file names and texts read from files: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    message(parent, QMessageBox::Warning, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text, const QString& details) {
    // Without details this is the plain warning, so no empty "Details" button appears.
    if (details.isEmpty()) return warning(parent, title, text);
    if (state().enabled) {
        state().shown.push_back(
            {QStringLiteral("warning"), title, text, parent, QMessageBox::NoButton, {}, details});
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setDetailedText(details);
    box.exec();
}

void information(QWidget* parent, const QString& title, const QString& text) {
    message(parent, QMessageBox::Information, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text) {
    message(parent, QMessageBox::Critical, title, text);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    return message(parent, QMessageBox::Question, title, text, buttons, default_button);
}

QMessageBox::StandardButton destructive_question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons) {
    // The button that changes nothing is added even when the caller left it out: Yes alone becomes
    // Yes|No with No as default, while Yes|Cancel keeps its buttons and defaults to Cancel.
    const auto keep = buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    return message(parent, QMessageBox::Question, title, text, buttons | keep, keep);
}

int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& buttons, int default_index) {
    // The last button stands for backing out: it is the answer for Escape, for an empty test queue
    // and for a box closed without a known button. With three buttons last is 2; with an empty
    // list it is -1.
    const int last = static_cast<int>(buttons.size()) - 1;
    if (state().enabled) {
        auto& s = state();
        testing::Shown shown{kind_of(icon), title, text, parent};
        shown.buttons = buttons;
        shown.default_index = default_index;
        s.shown.push_back(shown);
        if (s.choices.empty()) return last;
        const int answer = s.choices.front();
        s.choices.pop_front();
        return answer;
    }
    QMessageBox box(icon, title, QString(), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QList<QAbstractButton*> added;
    for (int i = 0; i <= last; ++i)
        added << box.addButton(buttons[i], i == last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!added.isEmpty()) {
        // A default_index outside the list falls back to the first button. The cast is needed
        // because the list holds QAbstractButton while setDefaultButton takes a QPushButton.
        box.setDefaultButton(qobject_cast<QPushButton*>(added.value(default_index, added.first())));
        box.setEscapeButton(added.last());
    }
    box.exec();
    // indexOf gives -1 when the clicked button is not one of those added, and that counts as the
    // last button.
    const int pressed = static_cast<int>(added.indexOf(box.clickedButton()));
    return pressed < 0 ? last : pressed;
}

void about(QWidget* parent, const QString& title, const QString& text) {
    if (state().enabled) {
        state().shown.push_back({QStringLiteral("about"), title, text, parent});
        return;
    }
    // As Qt's about box, but the text is shown as plain text: a clinic name
    // holding "<" must not be taken for markup.
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    const QIcon icon = box.windowIcon();
    // actualSize may be smaller than the 64x64 asked for, so the pixmap is requested at a size the
    // icon can supply.
    box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
    box.exec();
}

QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
    if (state().enabled) {
        // Uses up a whole queued answer even though only its first path is returned: after
        // queue_files with three paths, the other two are gone for the next dialog.
        const QStringList f = next_files();
        return f.isEmpty() ? QString() : f.first();
    }
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList open_files(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
    if (state().enabled) return next_files();
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString choose_folder(QWidget* parent, const QString& title, const QString& dir) {
    if (state().enabled) {
        const QStringList f = next_files();
        return f.isEmpty() ? QString() : f.first();
    }
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

QString save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                  const QString& default_suffix) {
    if (state().enabled) {
        state().shown.push_back({QStringLiteral("save_file"), title, suggested, parent});
        const QStringList f = next_files();
        return f.isEmpty() ? QString() : f.first();
    }
    // A dialog object is used rather than Qt's static save function because the default suffix has
    // to be set on it. AnyFile lets the user name a file that does not exist yet.
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

namespace {

// Keeps two outcomes apart: an empty string means the user accepted an empty line, no value means
// cancelled. In tests a queued nullopt cancels, just as an empty queue does, and the initial text
// is not used as an answer.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text, QLineEdit::EchoMode echo) {
    if (state().enabled) {
        auto& s = state();
        s.shown.push_back({QStringLiteral("text_input"), title, label, parent});
        if (s.texts.empty()) return std::nullopt;
        // Taken apart rather than copied: GCC 12 takes a copied optional QString for uninitialised.
        const bool given = s.texts.front().has_value();
        const QString answer = given ? *s.texts.front() : QString();
        s.texts.pop_front();
        if (!given) return std::nullopt;
        return answer;
    }
    // getText returns an empty string on cancel as well, so only this flag tells a cancel from an
    // accepted empty line.
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, echo, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

}  // namespace

std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text) {
    return ask_text(parent, title, label, text, QLineEdit::Normal);
}

std::optional<QString> password_input(QWidget* parent, const QString& title, const QString& label) {
    return ask_text(parent, title, label, QString(), QLineEdit::Password);
}

namespace {

// The next queued answer of a print dialog or preview; false when none is queued.
bool next_print_answer(QPrinter& printer) {
    auto& s = state();
    if (s.prints.empty()) return false;
    const bool accept = s.prints.front();
    // Reading this front is valid because each queueing function pushes to both queues, with an
    // empty path when no file is wanted.
    const QString file = s.print_files.front();
    s.prints.pop_front();
    s.print_files.pop_front();
    // Done before the answer is looked at, so a rejected dialog also leaves the printer set to the
    // PDF file.
    if (!file.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
    return accept;
}

}  // namespace

bool print_dialog(QPrinter& printer, QWidget* parent) {
    if (state().enabled) return next_print_answer(printer);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool print_preview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint) {
    if (state().enabled) {
        state().shown.push_back({QStringLiteral("print_preview"), QString(), QString(), parent});
        // An accepted preview paints once, straight onto the printer. Here an exception from paint
        // reaches the caller, whereas in the real preview run_guarded catches it and shows it.
        if (!next_print_answer(printer)) return false;
        paint(&printer);
        return true;
    }
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.resize(900, 700);  // Qt's own default shows the page too small to read
    // Painting runs inside Qt's event loop: a failure is shown, never thrown through it.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* target) { actions::run_guarded(parent, [&] { paint(target); }); });
    return dialog.exec() == QDialog::Accepted;
}

// The test handler receives the dialog itself, so it can fill in fields before returning the
// result code the caller will see.
int exec(QDialog& dialog) {
    if (state().enabled) {
        if (state().dialog_handler) return state().dialog_handler(dialog);
        return QDialog::Rejected;
    }
    return dialog.exec();
}

namespace testing {

// Clears first, so answers and records left from an earlier test do not leak into this one.
void enable() {
    clear();
    state().enabled = true;
}
// Drops the records and handlers as well, so read shown() before calling this.
void disable() {
    clear();
    state().enabled = false;
}
bool enabled() {
    return state().enabled;
}
void queue_button(QMessageBox::StandardButton button) {
    state().buttons.push_back(button);
}
void queue_choice(int index) {
    state().choices.push_back(index);
}
// Shares one queue with queue_files, so single and multiple answers are used in the order they
// were queued.
void queue_file(const QString& path) {
    state().files.push_back(QStringList{path});
}
void queue_text(std::optional<QString> text) {
    state().texts.push_back(std::move(text));
}
void queue_files(const QStringList& paths) {
    state().files.push_back(paths);
}
// The empty path keeps print_files in step with prints and leaves the printer's output unchanged.
void queue_print(bool accept) {
    state().prints.push_back(accept);
    state().print_files.push_back(QString());
}
void queue_print_to_file(const QString& pdf_path, bool accept) {
    state().prints.push_back(accept);
    state().print_files.push_back(pdf_path);
}
void set_dialog_handler(std::function<int(QDialog&)> handler) {
    state().dialog_handler = std::move(handler);
}
void set_message_handler(std::function<void(const Shown&)> handler) {
    state().message_handler = std::move(handler);
}
// A reference to the live list, not a snapshot: later dialogs add to it and clear() empties it.
const std::vector<Shown>& shown() {
    return state().shown;
}
// Leaves enabled as it is, so a test can reset its script midway without real dialogs starting to
// open.
void clear() {
    auto& s = state();
    s.buttons.clear();
    s.choices.clear();
    s.files.clear();
    s.prints.clear();
    s.print_files.clear();
    s.texts.clear();
    s.dialog_handler = nullptr;
    s.message_handler = nullptr;
    s.shown.clear();
}

}  // namespace testing
}  // namespace dialogs

namespace actions {

void report_failure(QWidget* parent, const QString& message, const QString& details) {
    dialogs::warning(parent, QStringLiteral("Error"), message, details);
}

// Rethrows to find the exception's type, so failure must not be null; the check on e.exception()
// keeps that rule for the recursive call. A wrapped worker exception is unwrapped until a
// pg::Error or something else is reached, and anything else gives empty text.
QString failure_details(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& e) {
        if (e.exception()) return failure_details(e.exception());
    } catch (const pg::Error& e) {
        return QString::fromStdString(e.details());
    } catch (...) {
    }
    return {};
}

// The QUnhandledException clause must stay ahead of std::exception, which is its base class;
// otherwise the wrapper's own what() would be shown instead of the worker's message. A wrapper
// holding nothing, or a thrown object that is not a std::exception, falls through to the general
// sentence.
QString failure_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& e) {
        if (e.exception()) return failure_message(e.exception());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("An unexpected error occurred.");
}

}  // namespace actions
