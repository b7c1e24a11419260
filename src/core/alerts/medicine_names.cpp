/*
 * Loads, parses and stores the clinic's brand names in one table. Generics are a list in memory
 * and a single joined text in the row, and the two text functions convert between them. Saving
 * compares the editor's entries with those it was shown and uses the old values as a condition on
 * every update and delete, so a row altered in the meantime is noticed and not overwritten.
 */
#include "core/alerts/medicine_names.h"

#include "core/staff/roles.h"
#include "core/store/connection.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace medicine_names {

using database::Session;

namespace {

// The pointer leads into the caller's vector and holds only while that vector is unchanged.
const Entry* by_id(const std::vector<Entry>& entries, qint64 id) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace

ChangedElsewhere::ChangedElsewhere()
    : std::runtime_error("Medicine names were changed at another desk. They have been reloaded.") {}

void create_table(Session& s) {
    // AUTOINCREMENT does not hand out the id of a deleted row again, so an entry held by an editor
    // cannot come to mean a different one. Generated ids start at 1, which leaves 0 free for new
    // entries.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS medicine_names ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " brand TEXT NOT NULL,"
        " generics TEXT NOT NULL)");
}

std::vector<Entry> all() {
    const Rows rows = database::with_session(
        [](Session& s) { return s.query("SELECT id, brand, generics FROM medicine_names"); });
    std::vector<Entry> out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out.push_back({r.integer(QStringLiteral("id")), r.text(QStringLiteral("brand")),
                       generics_of(r.text(QStringLiteral("generics")))});
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        const int c = a.brand.compare(b.brand, Qt::CaseInsensitive);
        // Brands that differ only in letter case are ordered by id, which keeps the order the same
        // on each load.
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

std::vector<drug_data::Brand> brands(const std::vector<Entry>& entries) {
    std::vector<drug_data::Brand> out;
    for (const Entry& e : entries)
        if (!e.brand.trimmed().isEmpty() && !e.generics.isEmpty())
            out.push_back({e.brand.trimmed(), e.generics});
    return out;
}

QStringList generics_of(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,+;/]"));
    QStringList out;
    for (const QString& part : text.split(separators)) {
        const QString name = part.simplified();
        // The first spelling of a repeated name is kept: "Amoxicillin + clavulanic acid,
        // amoxicillin" gives two names.
        if (!name.isEmpty() && !out.contains(name, Qt::CaseInsensitive)) out << name;
    }
    return out;
}

QString generics_text(const QStringList& generics) {
    return generics.join(QStringLiteral(" + "));
}

void save_changes(const std::vector<Entry>& shown, const std::vector<Entry>& edited) {
    staff::require(staff::Operation::prescribe);
    database::with_session([&](Session& s) {
        s.begin_write();
        // The old text is rebuilt from the parsed list, so a row matches only if it was stored in
        // this same joined form.
        const auto stored_generics = [](const Entry& e) { return generics_text(e.generics); };
        for (const Entry& before : shown) {
            const Entry* after = by_id(edited, before.id);
            // Untouched entries are not written, so another desk's change to them does not refuse
            // this save.
            if (after && *after == before) continue;
            const int changed =
                after ? s.write(
                            "UPDATE medicine_names SET brand=?, generics=? WHERE id=? AND brand=? AND "
                            "generics=?",
                            {after->brand.trimmed(), stored_generics(*after), before.id, before.brand,
                             stored_generics(before)})
                      : s.write("DELETE FROM medicine_names WHERE id=? AND brand=? AND generics=?",
                                {before.id, before.brand, stored_generics(before)});
            // No row matched the old values, so the entry was changed or removed since it was
            // shown.
            if (changed != 1) throw ChangedElsewhere();
        }
        for (const Entry& e : edited)
            if (e.id == 0 && !e.brand.trimmed().isEmpty())
                s.write("INSERT INTO medicine_names (brand, generics) VALUES (?, ?)",
                        {e.brand.trimmed(), stored_generics(e)});
    });
}

}  // namespace medicine_names
