#pragma once
// Saving over what a screen showed, so that one desk never undoes another's
// work: an edit names one row, the values its screen showed and the fields
// its user changed; saving it writes only those fields, and only while each
// still holds what the screen showed. Where another desk changed one of them
// since (or removed the row), nothing is written and the save is refused
// whole with a sentence the screen shows before it reads the record again.
//
// A record kept in rows of its own (a patient's alerts, a visit's
// prescription lines) is compared as a whole under hold(table, key): the row
// it belongs to, taken for the transaction, is the lock under which the
// editor reads what is stored now and compares it with what it showed.

#include "core/store/row.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <utility>
#include <vector>

namespace database {
class Session;
}

namespace edits {

// "{what} was changed at another desk. It has been reloaded." (`what`: "This
// patient's file", "This appointment", "This prescription"); "were" after a
// plural ("These alerts were changed…").
class ChangedElsewhere : public std::runtime_error {
public:
    explicit ChangedElsewhere(const QString& what);
};

// One row's change as a screen made it.
class Edit {
public:
    // The row of `table` whose `key` column holds `key_value`, as its screen
    // showed it (`shown`: the row as it was read, by column).
    Edit(const char* table, QVariant key_value, Row shown, const char* key = "id");

    // The user changed `column` to `value` (the screen decides what its user
    // changed: a field that still shows what was read is left out).
    Edit& set(const QString& column, const QVariant& value);
    // A column the save leaves as it is, but whose shown value must still
    // hold (a field the change was made against).
    Edit& guard(const QString& column);

    bool empty() const { return changes_.empty(); }
    const std::vector<std::pair<QString, QVariant>>& changes() const { return changes_; }
    // The changed and the guarded columns, each once.
    QStringList compared() const;
    const Row& shown() const { return shown_; }
    const char* table() const { return table_.constData(); }
    const char* key() const { return key_.constData(); }
    const QVariant& key_value() const { return key_value_; }

private:
    QByteArray table_;
    QByteArray key_;
    QVariant key_value_;
    Row shown_;
    std::vector<std::pair<QString, QVariant>> changes_;
    QStringList guarded_;
};

// Takes the edit's row for the session's transaction (the server locks the
// row, the file its whole database) only while each changed and guarded
// column still holds its shown value. False, holding nothing, when one does
// not or the row is gone.
bool hold(database::Session& s, const Edit& e);

// Takes the row of `table` whose `key` column holds `key_value` for the
// session's transaction, whatever it holds; false when there is none.
bool hold(database::Session& s, const char* table, const QVariant& key_value, const char* key = "id");

// Writes the edit's changed columns in the session's transaction as they
// are, comparing nothing: for a row its editor took with hold(table, key)
// and compared itself (what is stored is read in more than one column).
void write(database::Session& s, const Edit& e);

// Writes the edit's changed columns in the session's transaction, refused
// whole (ChangedElsewhere over `what`) unless hold() takes the row. An edit
// that changes nothing writes nothing and is never refused.
void save(database::Session& s, const Edit& e, const QString& what);
// The same in a session of its own.
void save(const Edit& e, const QString& what);

}  // namespace edits
