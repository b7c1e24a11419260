/*
 * Stores which prescription lines were kept after their check asked about them, and reads them
 * back for a visit. save_lines writes the new lines, the allowances and their log entries through
 * one session, while for_visit returns the stored pairs of medicine and question. create_table has
 * to have run before either of them, since both address the table it makes.
 */
#include "core/alerts/allowances.h"

#include "core/store/connection.h"
#include "core/store/visit_changes.h"

#include <QDateTime>

namespace allowances {

using database::Session;

void create_table(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS prescription_allowances ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " workdone_id INTEGER NOT NULL,"
        " medicine TEXT NOT NULL,"
        " question TEXT NOT NULL,"
        " allowed_on TEXT NOT NULL,"
        " allowed_at TEXT NOT NULL,"
        " staff TEXT NOT NULL DEFAULT '')");
    s.exec_raw(
        "CREATE INDEX IF NOT EXISTS idx_prescription_allowances_visit ON "
        "prescription_allowances(workdone_id)");
}

std::vector<Allowance> for_visit(qint64 workdone_id) {
    const Rows rows = database::with_session([&](Session& s) {
        return s.query(
            "SELECT medicine, question FROM prescription_allowances WHERE workdone_id=? ORDER BY id",
            {workdone_id});
    });
    std::vector<Allowance> out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out.push_back({r.text(QStringLiteral("medicine")), r.text(QStringLiteral("question"))});
    return out;
}

void save_lines(qint64 workdone_id, const PrescriptionLines& lines, const std::vector<Given>& given) {
    // Taken once, so that the allowances of one save carry the same date and time even if the loop
    // crosses midnight.
    const QDateTime now = QDateTime::currentDateTime();
    database::with_session([&](Session& s) {
        database::save_prescription_lines(s, workdone_id, lines);
        for (const Given& g : given) {
            const QString medicine = g.allowance.medicine.trimmed();
            // Both sides are trimmed but compared case-sensitively: a line changed from "Amox" to
            // "amox" after the question loses its allowance, and its log lines with it.
            const bool kept = std::any_of(lines.begin(), lines.end(), [&](const PrescriptionLine& l) {
                return l.medicine.trimmed() == medicine;
            });
            if (!kept) continue;
            // The staff column is not listed, so it takes the table's default of an empty text.
            s.write(
                "INSERT INTO prescription_allowances (workdone_id, medicine, question, allowed_on, "
                "allowed_at)"
                " VALUES (?, ?, ?, ?, ?)",
                {workdone_id, medicine, g.allowance.question, now.date().toString(Qt::ISODate),
                 now.time().toString(QStringLiteral("HH:mm:ss"))});
            for (const QString& line : g.log_lines) visit_changes::log_allowance(s, workdone_id, line);
        }
    });
}

}  // namespace allowances
