#pragma once
// A thin layer over libpq for the store's server engine: a connection,
// statements with values bound from QVariant (sent as text, typed by the
// server from where they stand), and result rows read back into the store's
// Row with the types the file engine gives (whole numbers, reals, text, bytes).

#include "core/store/row.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pg {

// The server refused a statement or a connection. `lost` when the connection
// itself is gone (server stopped, network down): nothing was stored, and the
// same operation may succeed once the server is back. `details`: libpq's own
// words, when the message is the desk's sentence in their place.
class Error : public std::runtime_error {
public:
    Error(const std::string& message, bool lost, std::string sqlstate = {}, std::string details = {})
        : std::runtime_error(message),
          lost_(lost),
          sqlstate_(std::move(sqlstate)),
          details_(std::move(details)) {}
    bool lost() const { return lost_; }
    const std::string& sqlstate() const { return sqlstate_; }
    const std::string& details() const { return details_; }
    // The server stopped answering (no word within the answer timeout) rather than refused or went away.
    bool silent() const { return sqlstate_ == "08T01"; }

private:
    bool lost_;
    std::string sqlstate_;
    std::string details_;
};

class Connection {
public:
    // Connects; throws Error (lost) when the server cannot be reached.
    explicit Connection(const QByteArray& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Rows query(const QByteArray& sql, const std::vector<QVariant>& params = {});
    // Runs a statement; returns the rows it changed.
    int write(const QByteArray& sql, const std::vector<QVariant>& params = {});
    // One or more statements as they are, no values.
    void exec(const QByteArray& sql);
    // Runs a `COPY ... FROM STDIN` statement and sends its rows: `next`
    // appends the next piece of them to the (emptied) text it is given and
    // says whether more follow. An exception from `next` ends the copy as
    // failed (nothing of it is stored) and is passed on. Returns the rows copied.
    qint64 copy_in(const QByteArray& sql, const std::function<bool(std::string& piece)>& next);
    // The same with all the rows at once.
    qint64 copy_in(const QByteArray& sql, const QByteArray& data);
    // Whether the open transaction has failed: the server then refuses every
    // statement but ROLLBACK, and nothing of the transaction is stored.
    bool transaction_failed() const;
    bool healthy() const;
    bool ssl_in_use() const;
    // The certificate the server presented (DER), empty without TLS.
    QByteArray server_certificate() const;
    // The server's version as it names it ("15.18").
    QString server_version() const;
    // The server process serving this connection.
    int backend_pid() const;
    pg_conn* handle() { return conn_; }
    // How long a statement waits without a word from the server before the
    // connection counts as lost and silent (0: for ever; 8 s unless set).
    void set_answer_timeout(int ms) { answer_ms_ = ms; }

    // For tests: sends `sql` and ends the connection at once, before any answer
    // (as a network cut right after it would); throws the lost connection.
    void cut_after(const QByteArray& sql);

    // Internal: sends what libpq holds and reads a sent statement's results.
    using Result_ = ::pg_result*;
    Result_ finish(bool sent);

private:
    Error silence();

    pg_conn* conn_ = nullptr;
    int answer_ms_ = 8000;
    bool silent_ = false;  // the server stopped answering: nothing more is sent
};

// Whether the error says the connection is gone rather than the statement refused.
bool connection_lost(const Error& e);
// Whether a refused connection wants a (another) password; the other refusals
// (no such database, no pg_hba.conf line for this desk, a certificate) are
// not mended by one.
bool password_refused(const Error& e);

// A value in a row of COPY's text format: backslash, tab, newline and carriage
// return escaped; the columns of a row are separated by a tab, rows end with a newline.
void append_copy_text(std::string& out, const char* text, std::size_t length);
// A null in that format.
inline constexpr char COPY_NULL[] = "\\N";
// The server processes serving this program's open connections (those of
// every thread, kept ones included), so that they can be told from other desks'.
std::vector<int> own_backends();

}  // namespace pg
