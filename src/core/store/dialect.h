#pragma once
// Where the two engines' SQL differs, in one place. The store writes its
// statements in the SQL both engines accept, with `?` (or `?N`) for values;
// for the server each statement passes through `for_server`, which numbers
// the values ($1...), makes LIKE case-blind as the file's is, and gives the
// schema's columns the server's types: whole-number ids drawn from an
// identity, 64-bit whole numbers, and text compared byte by byte (collation
// "C") so that sorting and ranges agree with the file. What cannot be said
// the same way in both is a named statement below, one per engine.

#include <QByteArray>
#include <QString>
#include <vector>

namespace dialect {

// The statement as the server takes it (kept once made: the same text is
// translated once per process).
QByteArray for_server(const char* sql);

// The visits of one month, "YYYY-MM" bound: the file reads each stored date
// through SQLite's date functions, the server takes the month's text prefix.
QByteArray month_condition(bool server, const char* column);

// The medicines of the last N prescription lines, one line per medicine in
// any letter case, most used first, each with its latest spelling.
const char* recent_medicines(bool server);

// The server's trigram indexes behind the register's search (text found
// anywhere in a name or a mobile number), after the extension that gives them
// (pg_trgm, in PostgreSQL's contrib; a trusted extension, so the database's
// owner may create it). The file has none: it reads its register whole.
std::vector<const char*> search_indexes();

// The schema lock taken while the tables are made, so that two desks
// starting at once do not both create them (server only).
const char* schema_lock();

// The sequences behind the server's identity columns set past the largest id
// each table holds (after rows were copied in with their ids).
QByteArray reset_identity(const QString& table);

// One row when the named table exists, none when it does not; the name bound.
const char* table_exists(bool server);

// Change notices: the channel each desk listens on, and the statement that
// sends one within the writing transaction.
const char* change_channel();
const char* notify_change();

// The import's bulk load of visits on the server (COPY in its text format),
// the columns in the order the rows give them.
const char* copy_visits();

}  // namespace dialect
