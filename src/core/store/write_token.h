#pragma once
// A write's own token on the clinic server: stored with the write in its
// transaction (table write_tokens, which init_db makes on the server), so
// that when the answer to its COMMIT is lost the desk can ask the server
// afterwards whether the write was stored, instead of saying it was not.

#include <QByteArray>
#include <QString>
#include <functional>

namespace write_token {

// A new token: letters and digits only, unique to this desk and write.
QByteArray make();
// The statement that stores it (the token written in, as it holds no quote).
QByteArray insert(const QByteArray& token);
// The table's statements for the server's schema.
const char* create_table();
const char* create_index();

enum class Found { Stored, NotStored, Unknown };
// Asks the server, on a connection of its own, whether the write with
// `token` was stored; the server process `pid` that carried it, whose COMMIT
// was sent `since_ms` ago, is ended first (and waited for), so that the answer
// is final. A process of that number begun since is another's and is left
// alone. Unknown when the server does not answer.
Found look_up(const QByteArray& conninfo, const QByteArray& token, int pid, qint64 since_ms);

// Called when a write whose answer was lost turned out to be stored; the
// desk's handler shows "The clinic server did confirm your last change.".
void confirmed();
QString confirmed_message();
void set_confirmed_handler(std::function<void()> handler);
// Called when such a write, looked up later (core/store/unconfirmed_writes.h),
// turned out not to be stored; the desk's handler shows "Your last change was not saved.".
void not_saved();
QString not_saved_message();
void set_not_saved_handler(std::function<void()> handler);

namespace testing {
// While set, writes' connections are cut right after their COMMIT was sent, or
// right before it would be (the server then never hears it).
enum class Cut { No, AfterCommit, BeforeCommit };
void set_cut(Cut cut);
Cut cut();
// Called on the writing thread once such a cut has ended the connection, before the write is looked up.
void set_after_cut(std::function<void()> hook);
void after_cut();
}  // namespace testing

}  // namespace write_token
