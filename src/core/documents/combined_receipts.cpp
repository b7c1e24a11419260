/*
 * Gives a patient's set of visits a lasting number: the set is reduced to one canonical text key,
 * looked up, and inserted if it is not there. The number is the id of the inserted row, so
 * create_table must have run before number_for.
 */
#include "core/documents/combined_receipts.h"

#include "core/dates.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace combined_receipts {
namespace {

const char* const FIND = "SELECT id FROM combined_receipts WHERE patient_id = ? AND visit_ids = ?";
const char* const ADD = "INSERT INTO combined_receipts (patient_id, visit_ids, issued_on) VALUES (?, ?, ?)";

}  // namespace

void create_table(database::Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS combined_receipts ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL,"
        " visit_ids TEXT NOT NULL,"
        " issued_on TEXT NOT NULL)");
    // The index makes a second insert of the same set fail, so a set cannot get two numbers.
    s.exec_raw(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_combined_receipts_visits ON combined_receipts(patient_id, "
        "visit_ids)");
}

QString number_for(qint64 patient_id, std::vector<qint64> visit_ids) {
    staff::require(staff::Operation::print_receipt);
    // Sorting and dropping repeats gives one key per set: 12, 7, 12 becomes "7,12". The size is
    // tested afterwards, so 7, 7 is refused as a single visit.
    std::sort(visit_ids.begin(), visit_ids.end());
    visit_ids.erase(std::unique(visit_ids.begin(), visit_ids.end()), visit_ids.end());
    if (visit_ids.size() < 2)
        throw std::runtime_error("A receipt of several visits needs two visits or more.");
    QStringList ids;
    for (const qint64 id : visit_ids) ids << QString::number(id);
    const QString key = ids.join(QLatin1Char(','));
    const auto give = [&] {
        return database::with_session([&](database::Session& s) {
            if (const auto found = s.query_one(FIND, {patient_id, key}))
                return found->integer(QStringLiteral("id"));
            s.write(ADD, {patient_id, key, dates::to_iso(QDate::currentDate())});
            return s.last_insert_rowid();
        });
    };
    // Any failure gets one second try, beginning again with the lookup; if that throws too, the
    // exception reaches the caller.
    qint64 number = 0;
    try {
        number = give();
    } catch (const std::exception&) {
        // Another desk gave this set its number a moment before: that number is the one.
        number = give();
    }
    return QStringLiteral("C%1").arg(number);
}

std::vector<const char*> _statements() {
    return {FIND};
}

}  // namespace combined_receipts
