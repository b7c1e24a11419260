#include "ui/view_changes.h"

#include "core/store/local_changes.h"
#include "ui/actions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <list>

namespace view_changes {
namespace {

struct Subscription {
    QPointer<QWidget> view;
    QStringList tables;
    std::function<void()> reread;
    bool even_hidden = false;
    bool pending = false;  // a change was heard while the view was not shown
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
        subscriptions_.push_back({view, tables, std::move(reread), even_hidden});
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        for (Subscription& s : subscriptions_)
            if (s.view == watched && s.pending) {
                s.pending = false;
                _reread_later(s);
            }
        return false;
    }

private:
    void _tell() {
        QStringList changed;
        changed.swap(pending_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            if (!it->view) {
                it = subscriptions_.erase(it);
                continue;
            }
            if (touches(it->tables, changed)) {
                if (it->even_hidden || in_view(it->view))
                    _reread_later(*it);
                else
                    it->pending = true;
            }
            ++it;
        }
    }

    // Each view reads in a step of its own, so that one view's failure or
    // question never holds another's.
    void _reread_later(const Subscription& s) {
        QTimer::singleShot(0, s.view, [view = s.view, reread = s.reread] {
            if (view) actions::run_guarded(view, reread);
        });
    }

    QTimer gather_;
    QStringList pending_;
    std::list<Subscription> subscriptions_;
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
