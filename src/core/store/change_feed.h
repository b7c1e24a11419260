#pragma once
// Which records other desks changed: on the clinic server every session that
// writes sends a change notice naming its tables (core/store/connection.h);
// the feed listens for them on a connection of its own, in a thread of its
// own (connecting can wait for a server that is away), and tells this desk.
// After the listening connection was lost and made again, it says that
// anything may have changed. On the file it does nothing.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class QThread;

namespace change_feed {

class Listener;

class Feed : public QObject {
    Q_OBJECT
public:
    // Starts listening when this run keeps its records on a server.
    explicit Feed(QObject* parent = nullptr);
    ~Feed() override;
    // Whether the listening connection is up (for tests).
    bool listening() const { return listening_; }

Q_SIGNALS:
    // Tables changed by other desks, gathered over a quarter of a second;
    // "*" when anything may have changed.
    void changed(const QStringList& tables);
    void listening_changed(bool listening);

private:
    void _noticed(const QStringList& tables);

    QThread* thread_ = nullptr;
    Listener* listener_ = nullptr;
    QTimer gather_;
    QStringList pending_;
    bool listening_ = false;
};

}  // namespace change_feed
