/*
 * Passes the server's change notices on to this desk. A Listener in a thread of its own holds the
 * connection and reports table names by signals; the Feed collects them in the thread it lives in
 * and emits them in batches. The two share no data: once the thread runs, they reach each other
 * only through queued calls and signals. A lost connection is tried again until it is back, and
 * "*" then stands for whatever was missed.
 */
#include "core/store/change_feed.h"

#include "core/store/connection.h"
#include "core/store/dialect.h"
#include "core/store/pg.h"
#include "core/store/server.h"

#include <QSocketNotifier>
#include <QThread>
#include <libpq-fe.h>

namespace change_feed {

// Lives in the feed's thread: connects, listens, and reads the notices.
class Listener : public QObject {
    Q_OBJECT
public:
    // The timer is a child, so that it moves to the feed's thread with the listener.
    explicit Listener(server::Settings settings) : settings_(std::move(settings)), retry_(this) {
        retry_.setSingleShot(true);
        retry_.setInterval(2000);
        connect(&retry_, &QTimer::timeout, this, &Listener::start);
    }

    void start() {
        try {
            conn_ = std::make_unique<pg::Connection>(server::conninfo(settings_));
            conn_->exec(QByteArray("LISTEN ") + dialect::change_channel());
        } catch (const std::exception&) {
            // A connection whose LISTEN failed is dropped too; the next try starts afresh after 2
            // seconds.
            conn_.reset();
            retry_.start();
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(PQsocket(conn_->handle()), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &Listener::read);
        Q_EMIT listening(true);
        // Whatever changed while nobody listened is unknown.
        if (was_lost_) Q_EMIT noticed({QStringLiteral("*")});
    }

    void stop() {
        retry_.stop();
        // The notifier goes before the connection whose socket it watches.
        notifier_.reset();
        conn_.reset();
    }

Q_SIGNALS:
    void noticed(const QStringList& tables);
    void listening(bool up);

private:
    void read() {
        pg_conn* handle = conn_->handle();
        if (!PQconsumeInput(handle) || PQstatus(handle) != CONNECTION_OK) {
            lost();
            return;
        }
        QStringList tables;
        const QString own = database::desk_id() + QLatin1Char('|');
        // One wake-up can bring several notices. "k3x|staff,visits" from another desk gives staff
        // and visits; a payload that starts with this desk's own id is skipped.
        while (PGnotify* notice = PQnotifies(handle)) {
            const QString payload = QString::fromUtf8(notice->extra);
            PQfreemem(notice);
            if (payload.startsWith(own)) continue;
            for (const QString& table :
                 payload.section(QLatin1Char('|'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!tables.contains(table)) tables << table;
        }
        if (!tables.isEmpty()) Q_EMIT noticed(tables);
    }

    void lost() {
        notifier_.reset();
        conn_.reset();
        was_lost_ = true;
        Q_EMIT listening(false);
        retry_.start();
    }

    server::Settings settings_;
    std::unique_ptr<pg::Connection> conn_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    bool was_lost_ = false;
};

Feed::Feed(QObject* parent) : QObject(parent) {
    gather_.setSingleShot(true);
    gather_.setInterval(250);
    connect(&gather_, &QTimer::timeout, this, [this] {
        QStringList tables;
        tables.swap(pending_);
        if (!tables.isEmpty()) Q_EMIT changed(tables);
    });
    const auto settings = server::current();
    // thread_ stays null here, which tells the destructor that there is nothing to stop.
    if (!settings) return;
    thread_ = new QThread(this);
    listener_ = new Listener(*settings);
    // The listener is made without a parent, since an object with one cannot change threads; the
    // finished signal has it deleted instead.
    listener_->moveToThread(thread_);
    connect(thread_, &QThread::finished, listener_, &QObject::deleteLater);
    connect(listener_, &Listener::noticed, this, &Feed::_noticed);
    connect(listener_, &Listener::listening, this, [this](bool up) {
        listening_ = up;
        Q_EMIT listening_changed(up);
    });
    thread_->start();
    QMetaObject::invokeMethod(listener_, &Listener::start, Qt::QueuedConnection);
}

Feed::~Feed() {
    if (!thread_) return;
    // Blocks until the listener has closed its connection in its own thread, so a connection
    // attempt under way is waited for. Only then may the thread's event loop end.
    QMetaObject::invokeMethod(listener_, &Listener::stop, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void Feed::_noticed(const QStringList& tables) {
    for (const QString& table : tables)
        if (!pending_.contains(table)) pending_ << table;
    // A running timer is not restarted, so a steady stream of notices cannot put off the signal.
    if (!gather_.isActive()) gather_.start();
}

}  // namespace change_feed

#include "change_feed.moc"
