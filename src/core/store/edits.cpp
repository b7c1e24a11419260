/*
 * Turns an Edit into UPDATE statements. hold() runs an UPDATE that changes no value but matches
 * only while the compared columns still hold what was shown, and write() then sets the changed
 * columns by key alone. save() runs the two in that order on one session, because write() itself
 * compares nothing.
 */
#include "core/store/edits.h"

#include "core/store/connection.h"

#include <QRegularExpression>

namespace edits {
namespace {

// Table and column names are the code's own; anything else never reaches the SQL.
QByteArray name(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    // Names cannot be bound as ? values and are joined into the SQL text, so a capital, a space or
    // a quote throws here.
    if (!plain.match(text).hasMatch()) throw std::logic_error("not a column name: " + text.toStdString());
    return text.toUtf8();
}

}  // namespace

ChangedElsewhere::ChangedElsewhere(const QString& what)
    : std::runtime_error(
          (what +
           (what.startsWith(QLatin1String("These ")) ? QLatin1String(" were") : QLatin1String(" was")) +
           QLatin1String(" changed at another desk. It has been reloaded."))
              .toStdString()) {}

Edit::Edit(const char* table, QVariant key_value, Row shown, const char* key)
    : table_(table), key_(key), key_value_(std::move(key_value)), shown_(std::move(shown)) {}

Edit& Edit::set(const QString& column, const QVariant& value) {
    // Setting a column again replaces its value, so the UPDATE names it once.
    for (auto& change : changes_)
        if (change.first == column) {
            change.second = value;
            return *this;
        }
    changes_.emplace_back(column, value);
    return *this;
}

Edit& Edit::guard(const QString& column) {
    if (!guarded_.contains(column)) guarded_ << column;
    return *this;
}

QStringList Edit::compared() const {
    QStringList out;
    for (const auto& change : changes_) out << change.first;
    for (const QString& column : guarded_)
        if (!out.contains(column)) out << column;
    return out;
}

bool hold(database::Session& s, const Edit& e) {
    const QByteArray key = name(QString::fromUtf8(e.key()));
    // Setting the key to itself takes the row for the transaction and leaves its data alone.
    QByteArray sql = "UPDATE " + name(QString::fromUtf8(e.table())) + " SET " + key + " = " + key +
                     " WHERE " + key + " = ?";
    database::Params params{e.key_value()};
    for (const QString& column : e.compared()) {
        // Two NULLs count as equal here; a plain = would match no row when the shown value was
        // NULL.
        sql += " AND " + name(column) + " IS NOT DISTINCT FROM ?";
        params.push_back(e.shown().value(column));
    }
    // With fees shown as 500 but stored as 600, no row matches and the result is false.
    return s.write(sql.constData(), params) == 1;
}

bool hold(database::Session& s, const char* table, const QVariant& key_value, const char* key) {
    // Without changes or guards, compared() is empty and the key is the whole condition.
    return hold(s, Edit(table, key_value, Row(), key));
}

void write(database::Session& s, const Edit& e) {
    if (e.empty()) return;
    QByteArray sql = "UPDATE " + name(QString::fromUtf8(e.table())) + " SET ";
    database::Params params;
    for (const auto& [column, value] : e.changes()) {
        // Params are still empty at the first column, so the comma starts with the second. The key
        // is bound last, matching its place in the WHERE.
        if (!params.empty()) sql += ", ";
        sql += name(column) + " = ?";
        params.push_back(value);
    }
    sql += " WHERE " + name(QString::fromUtf8(e.key())) + " = ?";
    params.push_back(e.key_value());
    s.write(sql.constData(), params);
}

void save(database::Session& s, const Edit& e, const QString& what) {
    // An edit with guards but no changes ends here too, its guards uncompared.
    if (e.empty()) return;
    if (!hold(s, e)) throw ChangedElsewhere(what);
    write(s, e);
}

void save(const Edit& e, const QString& what) {
    database::with_session([&](database::Session& s) { save(s, e, what); });
}

}  // namespace edits
