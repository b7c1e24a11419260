#include "ui/view_changes.h"

#include "core/store/local_changes.h"
#include "ui/actions.h"
#include "ui/waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <list>
#include <memory>

namespace view_changes {
namespace {

struct Subscription {
    QPointer<QWidget> view;
    QStringList tables;
    std::function<void()> reread;
    bool even_hidden = false;
    bool pending = false;  // a change was heard while the view was not shown
    bool queued = false;   // a reading is on its way
};

bool touches(const QStringList& shown, const QStringList& changed) {
    if (changed.contains(QStringLiteral("*"))) return true;
    for (const QString& table : changed)
        if (shown.contains(table)) return true;
    return false;
}

// Neither it nor a widget it lies in, up to its window, was hidden (a page
// of a stack that is not current, a dialog closed); a window not yet shown
// is not hidden.
bool in_view(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    return true;
}

// A question or dialog is open over the view's window: the view may hold
// what it asks about, so it reads once that has closed.
bool under_modal(const QWidget* view) {
    if (waiting::active()) return true;  // a window waits for the server: its save may be about the view
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != view->window();
}

// Reads the view again in a step of its own (one view's failure or question
// never holds another's), once no question is open over it.
void reread_soon(const std::shared_ptr<Subscription>& s) {
    if (s->queued) return;
    s->queued = true;
    QTimer::singleShot(0, s->view, [s] {
        if (!s->view) return;
        if (under_modal(s->view)) {
            QTimer::singleShot(250, s->view, [s] {
                s->queued = false;
                reread_soon(s);
            });
            return;
        }
        s->queued = false;
        actions::run_guarded(s->view, s->reread);
    });
}

// The application's one hub: gathers the changes heard over a quarter of a
// second, then tells each view that shows one of the tables.
class Hub : public QObject {
public:
    Hub() : QObject(QCoreApplication::instance()) {
        gather_.setSingleShot(true);
        gather_.setInterval(250);
        connect(&gather_, &QTimer::timeout, this, [this] { _tell(); });
        // From a worker's commit this arrives queued, on the GUI thread.
        connect(&local_changes::notifier(), &local_changes::Notifier::committed, this,
                [this](const QStringList& tables) { add(tables); });
    }

    void add(const QStringList& tables) {
        for (const QString& table : tables)
            if (!pending_.contains(table)) pending_ << table;
        if (!gather_.isActive()) gather_.start();
    }

    void subscribe(QWidget* view, const QStringList& tables, std::function<void()> reread, bool even_hidden) {
        auto s = std::make_shared<Subscription>();
        s->view = view;
        s->tables = tables;
        s->reread = std::move(reread);
        s->even_hidden = even_hidden;
        subscriptions_.push_back(std::move(s));
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        for (const auto& s : subscriptions_)
            if (s->view == watched && s->pending) {
                s->pending = false;
                reread_soon(s);
            }
        return false;
    }

private:
    void _tell() {
        QStringList changed;
        changed.swap(pending_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            const auto& s = *it;
            if (!s->view) {
                it = subscriptions_.erase(it);
                continue;
            }
            if (touches(s->tables, changed)) {
                if (s->even_hidden || in_view(s->view))
                    reread_soon(s);
                else
                    s->pending = true;
            }
            ++it;
        }
    }

    QTimer gather_;
    QStringList pending_;
    std::list<std::shared_ptr<Subscription>> subscriptions_;
};

Hub& hub() {
    static QPointer<Hub> one;
    if (!one) one = new Hub;
    return *one;
}

}  // namespace

void subscribe(QWidget* view, const QStringList& tables, std::function<void()> reread, bool even_hidden) {
    hub().subscribe(view, tables, std::move(reread), even_hidden);
}

void notice(const QStringList& tables) {
    hub().add(tables);
}

}  // namespace view_changes
