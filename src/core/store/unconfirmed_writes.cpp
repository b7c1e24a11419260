/*
 * Keeps track of commits whose outcome is unknown and finds out later whether the server stored
 * them. keep() writes an entry to a JSON file and hands it to the Checker, whose thread looks up
 * one token at a time; an answer removes the entry from memory and file and is passed on through
 * write_token. ask_about_kept() feeds the same queue from the file at start, server_answers() cuts
 * the waiting short, and stop() ends the thread but leaves the file alone. The queue and its flags
 * are guarded by the Checker's mutex, which is released during a look-up and while the result is
 * told.
 */
#include "core/store/unconfirmed_writes.h"

#include "core/paths.h"
#include "core/store/server.h"
#include "core/store/write_token.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace unconfirmed_writes {
namespace {

struct Kept {
    QByteArray token;
    int pid = 0;
    qint64 sent_at_ms = 0;
    server::Settings server;  // without its password, as the file holds it
};

// Atomic because set_retry_ms() may change it while the thread reads it.
std::atomic<int> retry_ms{2000};
std::atomic<int> unanswered_count{0};

QString kept_file() {
    return QDir(paths::executable_dir()).filePath(QStringLiteral("tuskvale_unconfirmed_writes.json"));
}

// The password and the unencrypted choice are left out of the comparison: the file does not hold
// them.
bool same_server(const server::Settings& a, const server::Settings& b) {
    return a.host == b.host && a.port == b.port && a.database == b.database && a.user == b.user;
}

// A file that is missing or is not a JSON array gives an empty list.
std::vector<Kept> read_file() {
    QFile file(kept_file());
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<Kept> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        Kept k;
        k.token = o.value(QLatin1String("token")).toString().toLatin1();
        k.pid = o.value(QLatin1String("pid")).toInt();
        // JSON numbers are doubles here; milliseconds since the epoch are far below 2^53, so the
        // time comes back exact.
        k.sent_at_ms = static_cast<qint64>(o.value(QLatin1String("sent_at_ms")).toDouble());
        k.server.host = o.value(QLatin1String("host")).toString();
        k.server.port = o.value(QLatin1String("port")).toInt();
        k.server.database = o.value(QLatin1String("database")).toString();
        k.server.user = o.value(QLatin1String("user")).toString();
        // Only what a token can be: it is written into a statement.
        bool plain = !k.token.isEmpty();
        // "a1b2" is kept, while "a1-b2" or an empty token is dropped.
        for (const char c : k.token) plain = plain && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
        if (plain) out.push_back(k);
    }
    return out;
}

// An empty list removes the file instead of writing an empty array.
void write_file(const std::vector<Kept>& kept) {
    const QString path = kept_file();
    if (kept.empty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray list;
    for (const Kept& k : kept)
        list.append(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(k.token)},
                                {QStringLiteral("pid"), k.pid},
                                {QStringLiteral("sent_at_ms"), static_cast<double>(k.sent_at_ms)},
                                {QStringLiteral("host"), k.server.host},
                                {QStringLiteral("port"), k.server.port},
                                {QStringLiteral("database"), k.server.database},
                                {QStringLiteral("user"), k.server.user}});
    // QSaveFile replaces the old file only at commit(), so a write cut short leaves the former
    // list in place.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(list).toJson());
        out.commit();
    }
}

// The thread that asks about the kept writes, started with the first one.
class Checker {
public:
    ~Checker() { stop(); }

    // A token already queued is not added twice. The latest connection string serves all entries,
    // since a run keeps to one server. With `now` set, the thread skips its wait.
    void add(const Kept& k, const QByteArray& conninfo, bool now) {
        const std::lock_guard lock(mutex_);
        conninfo_ = conninfo;
        bool known = false;
        for (const Kept& other : kept_) known = known || other.token == k.token;
        if (!known) kept_.push_back(k);
        kicked_ = kicked_ || now;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        any_ = true;
        wake_.notify_all();
    }
    // Reads `any_` without the lock, so a successful connection costs next to nothing while no
    // write is open.
    void kick() {
        if (!any_) return;
        const std::lock_guard lock(mutex_);
        kicked_ = true;
        wake_.notify_all();
    }
    // The mutex must be free during join(), because run() needs it to finish. Afterwards
    // `stopping_` is cleared, so a later add() can start a new thread.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            kept_.clear();
            any_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        const std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    // Holds the mutex except while it looks up or tells, so add() and kick() are not held up by a
    // slow server.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (kept_.empty()) {
                wake_.wait(lock, [&] { return stopping_ || !kept_.empty(); });
                continue;
            }
            // The write's own look-up has just found no server: the next one waits a little, unless a
            // connection that succeeds says the server answers.
            wake_.wait_for(lock, std::chrono::milliseconds(retry_ms.load()),
                           [&] { return stopping_ || kicked_; });
            // Cleared before the look-up: a kick that arrives during it stays set and makes the
            // next wait end at once.
            kicked_ = false;
            if (stopping_ || kept_.empty()) continue;
            const Kept k = kept_.front();
            const QByteArray conninfo = conninfo_;
            lock.unlock();
            // A clock set back since the commit would give a negative age; it counts as 0.
            const qint64 since = qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - k.sent_at_ms);
            const write_token::Found found = write_token::look_up(conninfo, k.token, k.pid, since);
            lock.lock();
            // A stop during the look-up drops the answer untold; the entry is still in the file
            // for the next start.
            if (stopping_) break;
            // The entry stays at the front and is asked about again after the wait.
            if (found == write_token::Found::Unknown) {
                ++unanswered_count;
                continue;
            }
            // Removed by token, not by position, as the queue may have changed while the lock was
            // released.
            std::erase_if(kept_, [&](const Kept& o) { return o.token == k.token; });
            // The file is read afresh because it can also hold entries for other servers, which
            // must stay.
            std::vector<Kept> in_file = read_file();
            std::erase_if(in_file, [&](const Kept& o) { return o.token == k.token; });
            write_file(in_file);
            any_ = !kept_.empty();
            // The handlers run without the lock: one that led back to kick() or add() would
            // otherwise block on this mutex for good.
            lock.unlock();
            if (found == write_token::Found::Stored)
                write_token::confirmed();
            else
                write_token::not_saved();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Kept> kept_;
    QByteArray conninfo_;
    std::thread thread_;
    bool stopping_ = false;
    bool kicked_ = false;
    std::atomic<bool> any_{false};
};

Checker& checker() {
    static Checker c;
    return c;
}

}  // namespace

// The file is written before the thread learns of the entry. The other way round, a quick answer
// could clear the entry first and the late write would leave it in the file to be told again.
// Without a server in use nothing is kept.
void keep(const QByteArray& token, int pid, qint64 sent_at_ms) {
    const auto current = server::current();
    if (!current) return;
    Kept k{token, pid, sent_at_ms, *current};
    k.server.password.clear();
    std::vector<Kept> in_file = read_file();
    in_file.push_back(k);
    write_file(in_file);
    checker().add(k, server::conninfo(*current), false);
}

pg::Error lost(const pg::Error& cause) {
    const QString what = cause.silent() ? QStringLiteral("The clinic server is not answering.")
                                        : QStringLiteral("The clinic server cannot be reached.");
    // The first error's details are kept when it has them, otherwise its message, so libpq's words
    // are not lost behind the new text.
    const std::string details = cause.details().empty() ? std::string(cause.what()) : cause.details();
    return pg::Error(
        (what + QStringLiteral(" Tuskvale will tell you whether your last change was saved once it answers."))
            .toStdString(),
        true, cause.sqlstate(), details);
}

// Entries for another server are passed over and remain in the file until a run uses that server.
void ask_about_kept() {
    const auto current = server::current();
    if (!current) return;
    for (const Kept& k : read_file())
        if (same_server(k.server, *current)) checker().add(k, server::conninfo(*current), true);
}

void server_answers() {
    checker().kick();
}

void stop() {
    checker().stop();
}

namespace testing {
int unanswered() {
    return unanswered_count.load();
}
void forget() {
    stop();
}
void set_retry_ms(int ms) {
    retry_ms = ms;
}
}  // namespace testing

}  // namespace unconfirmed_writes
