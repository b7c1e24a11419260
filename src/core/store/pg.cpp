/*
 * Carries SQL to PostgreSQL through libpq and brings back rows, counts or an Error sorted into
 * lost or refused. Values leave as text through texts_of and come back through value_of, which
 * goes by the type oid of the column. query, write and exec send a statement and then wait in
 * finish, which polls the socket itself so that silence beyond the answer timeout ends the wait;
 * from then on silent_ stops those three from sending again. copy_in goes through libpq's blocking
 * calls instead. The process ids of open connections stand in one list that all threads share
 * under a mutex.
 */
#include "core/store/pg.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <libpq-fe.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace pg {
namespace {

// Type oids of the built-in types the store reads (pg_type.dat).
constexpr Oid BOOL_OID = 16;
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid OID_OID = 26;
constexpr Oid FLOAT4_OID = 700;
constexpr Oid FLOAT8_OID = 701;
constexpr Oid NUMERIC_OID = 1700;

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// The result is in text format, so numbers are parsed here. fromRawData only borrows libpq's
// buffer, which is enough because the value returned holds its own copy and outlives the result.
QVariant value_of(const PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column)) return {};
    const char* text = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
        case INT2_OID:
        case INT4_OID:
        case INT8_OID:
        case OID_OID:
            return QVariant::fromValue<qint64>(QByteArray::fromRawData(text, length).toLongLong());
        case BOOL_OID:
            // Stored as a whole number because a Row has no boolean type, so both engines give 1
            // or 0.
            return QVariant::fromValue<qint64>(text[0] == 't' ? 1 : 0);
        case FLOAT4_OID:
        case FLOAT8_OID:
            return QByteArray::fromRawData(text, length).toDouble();
        case NUMERIC_OID: {
            // Sums of whole numbers come back as numeric: whole ones stay whole.
            const QByteArray digits = QByteArray::fromRawData(text, length);
            bool whole = false;
            // "1200" parses and stays the whole number 1200; "12.50" does not and becomes the real
            // 12.5, as does a whole number too large for 64 bits.
            const qint64 n = digits.toLongLong(&whole);
            if (whole) return QVariant::fromValue<qint64>(n);
            return digits.toDouble();
        }
        case BYTEA_OID: {
            std::size_t size = 0;
            // libpq allocates the decoded bytes, so they are copied out and given back with
            // PQfreemem, not free or delete.
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
            PQfreemem(bytes);
            return out;
        }
        default:
            return QString::fromUtf8(text, length);
    }
}

// Gives one text for each parameter, in order, so that run can match them by index. A null leaves
// an empty placeholder here, and run is what turns it into an SQL NULL.
std::vector<QByteArray> texts_of(const std::vector<QVariant>& params) {
    std::vector<QByteArray> out;
    out.reserve(params.size());
    for (const QVariant& v : params) {
        if (v.isNull()) {
            out.emplace_back();
            continue;
        }
        switch (v.typeId()) {
            case QMetaType::Bool:
                // PostgreSQL reads "1" and "0" as input for whole number and boolean columns
                // alike.
                out.push_back(v.toBool() ? "1" : "0");
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::Short:
                out.push_back(QByteArray::number(v.toLongLong()));
                break;
            case QMetaType::ULongLong:
                out.push_back(QByteArray::number(v.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                // Seventeen significant digits are enough for a double to be read back as exactly
                // the same value.
                out.push_back(QByteArray::number(v.toDouble(), 'g', 17));
                break;
            case QMetaType::QByteArray:
                // The hex form of bytea: the bytes 0 and 255 go as \x00ff. Parameters are sent as
                // zero-terminated text, so a raw zero byte would end the value early.
                out.push_back("\\x" + v.toByteArray().toHex());
                break;
            default:
                out.push_back(v.toString().toUtf8());
                break;
        }
    }
    return out;
}

// Prefers the server's primary message, which comes without the severity and detail lines of the
// full text; with no result, or none in it, the connection's own message is used.
std::string message_of(pg_conn* conn, const PGresult* r) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    return text.toStdString();
}

// The error a failed result (or none) stands for.
Error failure(pg_conn* conn, const PGresult* r) {
    // An error without a SQLSTATE did not come from the server as a refusal, so it counts as lost
    // below. The texts are copied into the Error, which may then outlive the result.
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlstate = state ? state : "";
    // Class 08 is the connection; 57P01-57P03 the server shutting down or starting.
    const bool lost = PQstatus(conn) != CONNECTION_OK || sqlstate.rfind("08", 0) == 0 ||
                      sqlstate.rfind("57P", 0) == 0 || !state;
    return Error(message_of(conn, r), lost, sqlstate);
}
// Never destroyed: a thread that ends while the process exits may still close
// a connection of its own.
std::mutex backends_mutex;
std::vector<int>& backends = *new std::vector<int>;

// What a refused connection's words say (libpq gives no code for them): the
// code of the refusal, or empty when the server was not reached. Trying again
// mends none of these; a password mends only the first.
std::string refusal_state(const std::string& message) {
    const auto says = [&](const char* words) { return message.find(words) != std::string::npos; };
    // Tested before the general "authentication failed" below, which is part of the first phrase:
    // in the other order a wrong password would give 28000 and password_refused would not ask for
    // another.
    if (says("password authentication failed") || says("no password supplied") ||
        says("password is required") || says("SCRAM authentication requires"))
        return "28P01";
    // A missing database gives 3D000; a missing role, whose message does not name a database this
    // way, gives 28000.
    if (says("does not exist")) return says("database \"") ? "3D000" : "28000";
    if (says("no pg_hba.conf entry") || says("client certificate") || says("permission denied") ||
        says("authentication failed") || says("certificate verify failed") || says("server certificate") ||
        says("SSL is not enabled on the server") || says("server does not support SSL"))
        return "28000";
    return {};
}

}  // namespace

bool password_refused(const Error& e) {
    return e.sqlstate() == "28P01";
}

bool connection_lost(const Error& e) {
    return e.lost();
}

std::vector<int> own_backends() {
    const std::lock_guard lock(backends_mutex);
    return backends;
}

Connection::Connection(const QByteArray& conninfo) {
    conn_ = PQconnectdb(conninfo.constData());
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed().toStdString();
        // The destructor does not run when a constructor throws, so the handle is released here.
        // The message was copied first, because PQfinish frees the text it came from.
        PQfinish(conn_);
        conn_ = nullptr;
        const std::string state = refusal_state(message);
        // A server that takes the connection and then says nothing is silent, not away.
        const bool silent = message.find("timeout expired") != std::string::npos;
        // An empty state means lost: 08T01 after a timeout, which Error::silent looks for, and
        // 08006 otherwise. A state that was recognised makes the error a refusal.
        throw Error(message, state.empty(), state.empty() ? (silent ? "08T01" : "08006") : state);
    }
    PQsetClientEncoding(conn_, "UTF8");
    {
        const std::lock_guard lock(backends_mutex);
        backends.push_back(PQbackendPID(conn_));
    }
    // Notices (an index that already exists, say) are nothing the desk needs to see.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

// The process id is read from the handle, so it leaves the shared list before PQfinish frees that
// handle.
Connection::~Connection() {
    if (!conn_) return;
    {
        const std::lock_guard lock(backends_mutex);
        const auto it = std::find(backends.begin(), backends.end(), PQbackendPID(conn_));
        if (it != backends.end()) backends.erase(it);
    }
    PQfinish(conn_);
}

int Connection::backend_pid() const {
    return conn_ ? PQbackendPID(conn_) : 0;
}

// silent_ is checked as well because libpq is not told of our timeout: its status can still be
// CONNECTION_OK on a connection that was given up.
bool Connection::healthy() const {
    return conn_ && !silent_ && PQstatus(conn_) == CONNECTION_OK;
}

bool Connection::ssl_in_use() const {
    return conn_ && PQsslInUse(conn_) == 1;
}

QByteArray Connection::server_certificate() const {
    if (!ssl_in_use()) return {};
    auto* ssl = static_cast<SSL*>(PQsslStruct(conn_, "OpenSSL"));
    if (!ssl) return {};
    // This call takes a reference of its own to the certificate, which X509_free below gives back.
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return {};
    // The first call only measures the encoding; the second writes it. That one moves the pointer
    // past the bytes written, which is why it gets the separate variable out.
    const int length = i2d_X509(cert, nullptr);
    QByteArray der(length > 0 ? length : 0, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (length > 0) i2d_X509(cert, &out);
    X509_free(cert);
    return der;
}

QString Connection::server_version() const {
    const char* v = conn_ ? PQparameterStatus(conn_, "server_version") : nullptr;
    // Keeps the first word only: "15.18 (Debian 15.18-1)" gives "15.18".
    return v ? QString::fromUtf8(v).section(QLatin1Char(' '), 0, 0) : QString();
}

namespace {

// Whether the connection's socket is ready (`out`: for writing) within `ms`;
// interrupted waits go on.
bool ready(pg_conn* conn, bool out, int ms) {
    // Returns false only when the time has run out. A broken socket or a failed poll counts as
    // ready, so that the caller's next libpq call meets the error and reports it.
    const auto socket = PQsocket(conn);
    if (socket < 0) return true;  // libpq reports the broken connection itself
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Worked out anew on each turn, so an interrupted wait does not start over: with 8000 ms
        // and 3000 gone, 5000 are left. Zero or less becomes -1, which poll takes as no limit.
        const int left = ms <= 0 ? -1 : std::max<int>(0, ms - static_cast<int>(waited.elapsed()));
#ifdef Q_OS_WIN
        WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(out ? POLLWRNORM : POLLRDNORM), 0};
        const int n = WSAPoll(&p, 1, left);
#else
        // Input also ends a wait for writing: a server that is itself blocked on sending may not
        // take more until its output has been read, which finish does after each such wait.
        pollfd p{socket, static_cast<short>(out ? POLLOUT | POLLIN : POLLIN), 0};
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
#endif
        return n != 0;
    }
}

}  // namespace

// Marks the connection as given up and returns the error for the caller to throw; 8000 ms reads as
// "8 s". Later statements get the same error at once instead of waiting out the timeout again.
Error Connection::silence() {
    // Nothing more can be sent on it: the next session connects afresh.
    silent_ = true;
    return Error(QStringLiteral("The clinic server did not answer within %1 s.")
                     .arg(answer_ms_ / 1000.0)
                     .toStdString(),
                 true, "08T01");
}

// Sends what libpq holds and reads the statement's results; the first
// failure, or the last result. No word from the server for the answer
// timeout ends the wait as silent.
Connection::Result_ Connection::finish(bool sent) {
    // The send itself failed, so there are no results to read and the reason is in the connection.
    if (!sent) throw failure(conn_, nullptr);
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0) throw failure(conn_, nullptr);
        if (flushed == 0) break;
        if (!ready(conn_, true, answer_ms_)) throw silence();
        if (!PQconsumeInput(conn_)) throw failure(conn_, nullptr);
    }
    PGresult* last = nullptr;
    PGresult* failed = nullptr;
    // Reads until PQgetResult gives null, even after a failure, because libpq takes no new
    // statement before that. At most two results are held, last and failed, and each way out frees
    // or hands over both.
    for (;;) {
        while (PQisBusy(conn_)) {
            // The timeout starts afresh with every wait, so it limits the silence between
            // arrivals, not the length of the whole answer.
            if (!ready(conn_, false, answer_ms_)) {
                PQclear(last);
                PQclear(failed);
                throw silence();
            }
            if (!PQconsumeInput(conn_)) break;  // PQgetResult gives the failure
        }
        PGresult* r = PQgetResult(conn_);
        if (!r) break;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            PQclear(last);
            last = r;
        } else if (!failed) {
            failed = r;
        } else {
            PQclear(r);
        }
    }
    if (failed) {
        PQclear(last);
        // Frees the failed result once failure has copied its message and state out of it.
        const Result hold(failed);
        throw failure(conn_, failed);
    }
    if (!last) throw failure(conn_, nullptr);
    return last;
}

namespace {

// Binds the values and waits for the answer. The pointers in values lead into texts, so texts has
// to stay alive and unchanged until the statement is sent.
Result run(Connection& c, pg_conn* conn, const QByteArray& sql, const std::vector<QVariant>& params) {
    const std::vector<QByteArray> texts = texts_of(params);
    std::vector<const char*> values;
    values.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        values.push_back(params[i].isNull() ? nullptr : texts[i].constData());
    // No parameter types are given, so the server infers them; the last 0 asks for results as
    // text, the format value_of reads.
    const int sent = PQsendQueryParams(conn, sql.constData(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
    return Result(c.finish(sent == 1));
}

// Reads what the server still has to say after a copy; the first failure, if any, is thrown.
qint64 copy_result(pg_conn* conn) {
    // Kept until the loop has read everything, so that the connection is free for another
    // statement when the error is thrown.
    std::optional<Error> failed;
    qint64 rows = 0;
    while (Result r{PQgetResult(conn)}) {
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
            rows = QByteArray(PQcmdTuples(r.get())).toLongLong();
        else if (!failed)
            failed = failure(conn, r.get());
    }
    if (failed) throw *failed;
    return rows;
}

}  // namespace

Rows Connection::query(const QByteArray& sql, const std::vector<QVariant>& params) {
    if (silent_) throw silence();
    const Result r = run(*this, conn_, sql, params);
    const int columns = PQnfields(r.get());
    QStringList names;
    for (int c = 0; c < columns; ++c) names << QString::fromUtf8(PQfname(r.get(), c));
    Rows rows;
    const int count = PQntuples(r.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.append(names[c], value_of(r.get(), i, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

int Connection::write(const QByteArray& sql, const std::vector<QVariant>& params) {
    if (silent_) throw silence();
    const Result r = run(*this, conn_, sql, params);
    // Statements that have no row count give an empty text here, which reads as 0.
    return QByteArray(PQcmdTuples(r.get())).toInt();
}

void Connection::exec(const QByteArray& sql) {
    if (silent_) throw silence();
    // The simple protocol accepts several statements in one text; the server runs them as one
    // transaction unless they carry transaction commands of their own.
    const Result r(finish(PQsendQuery(conn_, sql.constData()) == 1));
}

qint64 Connection::copy_in(const QByteArray& sql, const std::function<bool(std::string& piece)>& next) {
    {
        const Result r(PQexec(conn_, sql.constData()));
        // Rows may only follow once the server has answered that it is ready to take them.
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) throw failure(conn_, r.get());
    }
    std::string piece;
    try {
        for (bool more = true; more;) {
            piece.clear();
            // The piece is sent before `more` is looked at again, so a last piece returned
            // together with false still goes out.
            more = next(piece);
            // Sent in pieces small enough for libpq's int lengths.
            for (std::size_t sent = 0; sent < piece.size();) {
                // At most 1048576 bytes at a time: a piece of 2500000 goes as 1048576, 1048576 and
                // 402848.
                const int n = static_cast<int>(std::min<std::size_t>(piece.size() - sent, 1 << 20));
                if (PQputCopyData(conn_, piece.data() + sent, n) != 1) throw failure(conn_, nullptr);
                sent += static_cast<std::size_t>(n);
            }
        }
    } catch (...) {
        // The copy ends as failed, so the server stores none of it; the
        // server's own reason, if it gave one first, yields to this one.
        if (PQputCopyEnd(conn_, "the rows to copy could not be made") == 1) {
            try {
                // Reading to the end takes the connection out of its copy state, so that a
                // ROLLBACK can follow.
                copy_result(conn_);
            } catch (const Error&) {
            }
        }
        throw;
    }
    if (PQputCopyEnd(conn_, nullptr) != 1) throw failure(conn_, nullptr);
    return copy_result(conn_);
}

qint64 Connection::copy_in(const QByteArray& sql, const QByteArray& data) {
    // Answers false on the first call, so the data goes as a single piece.
    return copy_in(sql, [&](std::string& piece) {
        piece.assign(data.constData(), static_cast<std::size_t>(data.size()));
        return false;
    });
}

void Connection::cut_after(const QByteArray& sql) {
    // Flushed before the shutdown so that the server receives the whole statement and may carry it
    // out, though its answer can no longer be read here.
    if (PQsendQuery(conn_, sql.constData()) == 1)
        while (PQflush(conn_) == 1) ready(conn_, true, 1000);
    ::shutdown(PQsocket(conn_), 2);  // both ways
    silent_ = true;
    throw Error("server closed the connection unexpectedly (cut by the test)", true, "08006");
}

bool Connection::transaction_failed() const {
    return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

// Escaping the backslash also keeps a text of \N apart from COPY_NULL: it is written as \\N. Going
// byte by byte does not harm UTF-8, whose multi-byte characters contain none of these four bytes.
void append_copy_text(std::string& out, const char* text, std::size_t length) {
    for (const char* p = text; p < text + length; ++p) {
        switch (*p) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += *p;
        }
    }
}

}  // namespace pg
