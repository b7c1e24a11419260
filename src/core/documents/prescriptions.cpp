/*
 * Reads and replaces the prescription lines of one visit and lists the medicines prescribed
 * before. Each save ends in replace_lines, which deletes the visit's rows and inserts the lines
 * again, so ascending row ids carry the order read_lines returns. A caller that passes the lines
 * it displayed has them compared with the stored ones first, and a difference ends the save before
 * anything is deleted. The overloads without a session run the same helpers through with_session.
 */
#include "core/documents/prescriptions.h"

#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/dialect.h"
#include "core/store/edits.h"

// One filled part is enough to keep a line: days "5" with no medicine is not blank and is stored.
bool PrescriptionLine::blank() const {
    return medicine.trimmed().isEmpty() && dosage.trimmed().isEmpty() && frequency.trimmed().isEmpty() &&
           days.trimmed().isEmpty();
}

PrescriptionLine PrescriptionLine::trimmed() const {
    return {medicine.trimmed(), dosage.trimmed(), frequency.trimmed(), days.trimmed()};
}

namespace database {

namespace {

PrescriptionLines read_lines(Session& s, qint64 workdone_id) {
    const Rows rows =
        s.query("SELECT medicine, dosage, frequency, days FROM prescriptions WHERE workdone_id=? ORDER BY id",
                {workdone_id});
    PrescriptionLines lines;
    lines.reserve(rows.size());
    for (const Row& r : rows)
        lines.push_back({r.text(QStringLiteral("medicine")), r.text(QStringLiteral("dosage")),
                         r.text(QStringLiteral("frequency")), r.text(QStringLiteral("days"))});
    return lines;
}

// An empty or wholly blank list leaves the visit without lines. The permission check comes before
// the delete, and the mark is taken before the rows change because stamp_since needs it
// afterwards.
void replace_lines(Session& s, qint64 workdone_id, const PrescriptionLines& lines) {
    staff::require(staff::Operation::prescribe);
    const qint64 mark = change_people::mark(s, "prescriptions");
    s.write("DELETE FROM prescriptions WHERE workdone_id=?", {workdone_id});
    for (const PrescriptionLine& line : lines) {
        if (line.blank()) continue;
        const PrescriptionLine t = line.trimmed();
        s.write(
            "INSERT INTO prescriptions (workdone_id, medicine, dosage, frequency, days)"
            " VALUES (?, ?, ?, ?, ?)",
            {workdone_id, t.medicine, t.dosage, t.frequency, t.days});
    }
    change_people::stamp_since(s, "prescriptions", mark, QStringLiteral("Prescribed"));
}

}  // namespace

PrescriptionLines get_prescription_lines(qint64 workdone_id) {
    return with_session([&](Session& s) { return read_lines(s, workdone_id); });
}

void save_prescription_lines(qint64 workdone_id, const PrescriptionLines& lines) {
    with_session([&](Session& s) { replace_lines(s, workdone_id, lines); });
}

// Without `shown` the comparison is skipped. Otherwise order and exact text count: days "5" shown
// against "7" stored throws.
void save_prescription_lines(Session& s, qint64 workdone_id, const PrescriptionLines& lines,
                             const std::optional<PrescriptionLines>& shown) {
    // The lines are compared under their visit's row, taken for the transaction. A visit
    // deleted meanwhile takes no lines: the reference to it refuses them.
    if (shown && edits::hold(s, "workdone", workdone_id) && read_lines(s, workdone_id) != *shown)
        throw edits::ChangedElsewhere(QStringLiteral("This prescription"));
    replace_lines(s, workdone_id, lines);
}

void save_prescription_lines(qint64 workdone_id, const PrescriptionLines& lines,
                             const PrescriptionLines& shown) {
    // `shown` always arrives as a set optional here, so an empty list is compared too and
    // conflicts with lines added meanwhile.
    with_session([&](Session& s) { save_prescription_lines(s, workdone_id, lines, shown); });
}

QStringList get_prescribed_medicines(qint64 recent_lines) {
    const Rows rows = with_session(
        [&](Session& s) { return s.query(dialect::recent_medicines(s.server()), {recent_lines}); });
    QStringList names;
    names.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& r : rows) names << r.text(QStringLiteral("medicine"));
    return names;
}

}  // namespace database
