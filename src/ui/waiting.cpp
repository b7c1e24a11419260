#include "ui/waiting.h"

#include "core/store/server.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <memory>

namespace waiting {
namespace {

int depth = 0;
int shown = 0;
int note_after_ms = 300;

// The workers belong to the application: a wait ends only once its work has.
QThreadPool& workers() {
    static auto* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

bool is_input(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        case QEvent::Close:
            return event->spontaneous();  // the window manager's close button
        default:
            return false;
    }
}

// Drops the user's input while a window waits, so that nothing typed or
// clicked meanwhile acts twice or on what the wait replaces; a question
// opened during the wait (a failure handed back) still takes its answer.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* waiting) : waiting_(waiting ? waiting->window() : nullptr) {
        qApp->installEventFilter(this);
    }
    ~InputHold() override { qApp->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_input(event)) return false;
        if (event->type() == QEvent::Close) return !may_close(watched);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // An action's key (a QAction, a QShortcut) reaches an object that is no
        // widget; every other input reaches a widget after its window.
        if (!widget) return event->type() == QEvent::Shortcut;
        return !is_question(widget->window());
    }

private:
    // A question opened during the wait (a failure handed back) takes its answer.
    bool is_question(const QWidget* top) const {
        return top == QApplication::activeModalWidget() && top != waiting_ &&
               !qobject_cast<const QProgressDialog*>(top);
    }
    // The window manager's close button closes no window while one waits; a
    // popup (a completer's list) or a question closes as ever.
    bool may_close(QObject* watched) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top == watched || static_cast<QObject*>(top->windowHandle()) == watched)
                return top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip || is_question(top);
        return true;
    }

    QPointer<QWidget> waiting_;
};

struct State {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

}  // namespace

bool active() {
    return depth > 0;
}

QString saving() {
    return QStringLiteral("Saving\u2026");
}

QString reading() {
    return QStringLiteral("Reading\u2026");
}

void _wait(QWidget* window, const QString& what, const std::function<void()>& work) {
    if (!server::active()) return work();
    auto state = std::make_shared<State>();
    QEventLoop loop;
    QPointer<QEventLoop> quit(&loop);
    ++depth;
    const InputHold hold(window);
    // The work runs on the caller's frame, which this function keeps until it has ended.
    workers().start([state, &work, quit] {
        try {
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->done = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [quit] {
                if (quit) quit->quit();
            },
            Qt::QueuedConnection);
    });
    QPointer<QProgressDialog> note;  // a child of the window, which goes with it
    bool cursor = false;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &loop, [&] {
        if (state->done) return;
        note = new QProgressDialog(what, QString(), 0, 0, window ? window->window() : nullptr);
        note->setWindowTitle(QStringLiteral("Tuskvale"));
        note->setWindowModality(Qt::WindowModal);
        note->setCancelButton(nullptr);
        note->setMinimumDuration(0);
        note->setAccessibleName(what);
        note->show();
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        cursor = true;
        ++shown;
    });
    later.start(note_after_ms);
    while (!state->done) loop.exec();
    later.stop();
    if (cursor) QApplication::restoreOverrideCursor();
    delete note.data();
    --depth;
    if (state->failure) std::rethrow_exception(state->failure);
}

namespace testing {

int notes_shown() {
    return shown;
}

void set_note_after_ms(int ms) {
    note_after_ms = ms;
}

}  // namespace testing
}  // namespace waiting
