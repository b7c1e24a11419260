#include "core/store/write_token.h"

#include "core/store/pg.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <atomic>
#include <mutex>

namespace write_token {
namespace {

std::atomic<testing::Cut> cutting{testing::Cut::No};
std::mutex handler_mutex;
std::function<void()> handler;
std::function<void()> not_saved_handler;
std::function<void()> after_cut_hook;

void call(const std::function<void()>& which) {
    std::function<void()> h;
    {
        const std::lock_guard lock(handler_mutex);
        h = which;
    }
    if (h) h();
}

}  // namespace

QByteArray make() {
    const quint64 a = QRandomGenerator::global()->generate64();
    const quint64 b = QRandomGenerator::global()->generate64();
    return QByteArray::number(a, 36) + QByteArray::number(b, 36);
}

QByteArray insert(const QByteArray& token) {
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
    // Tokens of more than a week ago have served: the table stays small.
    QByteArray sql = "INSERT INTO write_tokens (token, written_at) VALUES ('" + token + "', '" + now + "')";
    if (QRandomGenerator::global()->bounded(64) == 0)
        sql += "; DELETE FROM write_tokens WHERE written_at < '" +
               QDateTime::currentDateTimeUtc().addDays(-7).toString(Qt::ISODate).toLatin1() + "'";
    return sql;
}

const char* create_table() {
    return "CREATE TABLE IF NOT EXISTS write_tokens (token TEXT PRIMARY KEY, written_at TEXT NOT NULL)";
}

const char* create_index() {
    return "CREATE INDEX IF NOT EXISTS idx_write_tokens_when ON write_tokens(written_at)";
}

Found look_up(const QByteArray& conninfo, const QByteArray& token, int pid, qint64 since_ms) {
    try {
        pg::Connection c(conninfo);
        // The process that carried the write, if it still stands, is ended: what it
        // had not committed is undone, and the answer below no longer changes. A
        // process begun after the COMMIT was sent (on the server's own clock) holds
        // a number used again, another desk's: it is left alone.
        if (pid > 0)
            c.query(
                "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE pid = $1 AND "
                "usename = current_user AND application_name = 'Tuskvale' AND "
                "backend_start < now() - make_interval(secs => $2)",
                {pid, double(since_ms) / 1000.0});
        const Rows found =
            c.query("SELECT 1 AS found FROM write_tokens WHERE token = $1", {QString::fromLatin1(token)});
        return found.empty() ? Found::NotStored : Found::Stored;
    } catch (const pg::Error&) {
        return Found::Unknown;
    }
}

QString confirmed_message() {
    return QStringLiteral("The clinic server did confirm your last change.");
}

void confirmed() {
    call(handler);
}

void not_saved() {
    call(not_saved_handler);
}

QString not_saved_message() {
    return QStringLiteral("Your last change was not saved.");
}

void set_not_saved_handler(std::function<void()> h) {
    const std::lock_guard lock(handler_mutex);
    not_saved_handler = std::move(h);
}

void set_confirmed_handler(std::function<void()> h) {
    const std::lock_guard lock(handler_mutex);
    handler = std::move(h);
}

namespace testing {
void set_cut(Cut cut) {
    cutting = cut;
}
Cut cut() {
    return cutting.load();
}
void set_after_cut(std::function<void()> hook) {
    const std::lock_guard lock(handler_mutex);
    after_cut_hook = std::move(hook);
}
void after_cut() {
    call(after_cut_hook);
}
}  // namespace testing

}  // namespace write_token
