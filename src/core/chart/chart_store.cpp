/*
 * Keeps a patient's tooth findings and treatment plan in two tables, and turns finished plan lines
 * into visits. New or edited entries pass through checked(), which normalises them or throws
 * before a session is opened, and what is read comes back through from_row(). Plan lines move
 * between planned, accepted and declined by conditional updates that name the status they may
 * leave; done is reached only from accepted, in finish_plan_lines(), which also ties the line to
 * its visit. release_plan_visit() undoes that tie within the caller's transaction. Changes made
 * under a user's hand first ask for the right to edit the chart.
 */
#include "core/chart/chart_store.h"

#include "core/appointments/after_visit.h"
#include "core/appointments/appointment_settings.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/models.h"

#include <QTime>
#include <stdexcept>

namespace database {
namespace {

// Builds the exception without throwing it, so that `throw` stays visible at the call and the
// compiler sees that the path ends there. The text becomes UTF-8.
std::runtime_error refused(const QString& text) {
    return std::runtime_error(text.toStdString());
}

void check_tooth(int tooth) {
    if (!fdi::valid(tooth)) throw refused(QStringLiteral("%1 is not a tooth in FDI numbering.").arg(tooth));
}

// The surface letters as stored: written order, each once.
QString stored_surfaces(int tooth, const QString& letters) {
    // Letters that do not fit the tooth refuse the whole entry; they are not silently dropped.
    const auto normal = fdi::normalised_surfaces(tooth, letters);
    if (!normal)
        throw refused(QStringLiteral("\"%1\" names no surfaces of tooth %2.").arg(letters).arg(tooth));
    return *normal;
}

// A finding as it is stored; throws when it cannot be.
Finding checked(Finding f) {
    // The tooth comes first, because which surfaces are valid depends on it.
    check_tooth(f.tooth);
    f.surfaces = stored_surfaces(f.tooth, f.surfaces);
    f.finding = f.finding.trimmed();
    f.note = f.note.trimmed();
    // Tested after trimming, so a name of blanks alone counts as empty.
    if (f.finding.isEmpty()) throw refused(QStringLiteral("A finding needs a name."));
    if (!dates::read_ymd(f.found_date))
        throw refused(QStringLiteral("\"%1\" is not a date (YYYY-MM-DD).").arg(f.found_date));
    return f;
}

// Brings a line to its one stored form: a single tooth has `tooth_last` 0, and a span has its ends
// in chart order and no surfaces. Throws for what cannot be stored.
PlanLine checked(PlanLine line) {
    check_tooth(line.tooth);
    // A span from 16 to 16 is just tooth 16, and is stored as a single tooth.
    if (line.tooth_last == line.tooth) line.tooth_last = 0;
    if (line.tooth_last != 0) {
        // An empty span means that the two teeth share no arch, such as 16 and 46.
        const std::vector<int> units = fdi::span(line.tooth, line.tooth_last);
        if (units.empty())
            throw refused(
                QStringLiteral("Teeth %1 and %2 are not in one arch.").arg(line.tooth).arg(line.tooth_last));
        // Stored in chart order, so the span reads left to right.
        line.tooth = units.front();
        line.tooth_last = units.back();
        // Surfaces belong to one tooth, so a span drops whatever letters came with it before they
        // are checked below.
        line.surfaces.clear();
    }
    line.surfaces = stored_surfaces(line.tooth, line.surfaces);
    line.procedure = line.procedure.trimmed();
    if (line.procedure.isEmpty()) throw refused(QStringLiteral("A plan line needs a procedure."));
    if (line.estimate < 0) throw refused(QStringLiteral("An estimate cannot be below zero."));
    if (line.stage < 1) throw refused(QStringLiteral("Stages are numbered from 1."));
    return line;
}

// Turns 0, which stands for "none" in the structs, into NULL for the database.
QVariant id_or_null(qint64 id) {
    return id ? QVariant(id) : QVariant();
}

// Moves each line from one of `from` to `to`; returns how many moved.
int move_status(const std::vector<qint64>& ids, const QString& to, const QString& from_a,
                const QString& from_b) {
    // The status test sits in the UPDATE itself, so a line in another state, a done one included,
    // is passed over and not counted. An id given twice counts once: after the first move its
    // status no longer matches.
    return with_session([&](Session& s) {
        int changed = 0;
        for (const qint64 id : ids)
            changed +=
                s.write("UPDATE treatment_plan SET status = ? WHERE id = ? AND (status = ? OR status = ?)",
                        {to, id, from_a, from_b});
        return changed;
    });
}

}  // namespace

// The tables refer to patients and workdone. IF NOT EXISTS leaves a table that is already there as
// it is, so a column added to these statements would not reach an existing database.
void create_chart_tables(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS chart_findings ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL REFERENCES patients(id),"
        " found_date TEXT,"
        " tooth INTEGER NOT NULL,"
        " surfaces TEXT DEFAULT '',"
        " finding TEXT NOT NULL,"
        " note TEXT DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_chart_findings_patient ON chart_findings(patient_id)");
    // `tooth_last` is NULL for a single tooth, and `workdone_id` is NULL until a visit has done
    // the line.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS treatment_plan ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL REFERENCES patients(id),"
        " stage INTEGER NOT NULL DEFAULT 1,"
        " tooth INTEGER NOT NULL,"
        " tooth_last INTEGER,"
        " surfaces TEXT DEFAULT '',"
        " procedure_name TEXT NOT NULL,"
        " estimate INTEGER DEFAULT 0,"
        " status TEXT NOT NULL DEFAULT 'Planned',"
        " workdone_id INTEGER REFERENCES workdone(id))");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_treatment_plan_patient ON treatment_plan(patient_id)");
    // Serves release_plan_visit(), which looks lines up by their visit.
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_treatment_plan_visit ON treatment_plan(workdone_id)");
}

// Dates are stored as YYYY-MM-DD text, so sorting the text sorts by time. The column may be NULL,
// and such rows are put last explicitly, as databases differ in where they place them.
Findings get_findings(qint64 patient_id) {
    const Rows rows = with_session([&](Session& s) {
        return s.query(
            "SELECT * FROM chart_findings WHERE patient_id = ? ORDER BY found_date DESC NULLS LAST, id DESC",
            {patient_id});
    });
    Findings out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(Finding::from_row(row));
    return out;
}

std::vector<qint64> add_findings(const Findings& findings) {
    staff::require(staff::Operation::edit_chart);
    // All findings are checked before the first insert, so one bad entry stops the call before the
    // database is touched.
    Findings stored;
    for (const Finding& f : findings) stored.push_back(checked(f));
    return with_session([&](Session& s) {
        std::vector<qint64> ids;
        for (const Finding& f : stored)
            ids.push_back(s.query_one("INSERT INTO chart_findings (patient_id, found_date, tooth, surfaces,"
                                      " finding, note) VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                                      {f.patient_id, f.found_date, f.tooth, f.surfaces, f.finding, f.note})
                              ->integer(QStringLiteral("id")));
        return ids;
    });
}

// The patient is not among the columns written, so an edit cannot move a finding to another file.
// A finding without an id is looked up as 0 and changes no row.
void update_finding(const Finding& finding) {
    staff::require(staff::Operation::edit_chart);
    const Finding f = checked(finding);
    with_session([&](Session& s) {
        s.write(
            "UPDATE chart_findings SET found_date = ?, tooth = ?, surfaces = ?, finding = ?, note = ?"
            " WHERE id = ?",
            {f.found_date, f.tooth, f.surfaces, f.finding, f.note, f.id.value_or(0)});
    });
}

void delete_finding(qint64 finding_id) {
    staff::require(staff::Operation::edit_chart);
    with_session([&](Session& s) { s.write("DELETE FROM chart_findings WHERE id = ?", {finding_id}); });
}

// The id breaks ties within a stage, as ids grow in the order of insertion.
PlanLines get_plan(qint64 patient_id) {
    const Rows rows = with_session([&](Session& s) {
        return s.query("SELECT * FROM treatment_plan WHERE patient_id = ? ORDER BY stage, id", {patient_id});
    });
    PlanLines out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(PlanLine::from_row(row));
    return out;
}

// The status in the given lines is ignored: each new line starts as planned. The ids come back in
// the order of the input.
std::vector<qint64> add_plan_lines(const PlanLines& lines) {
    staff::require(staff::Operation::edit_chart);
    PlanLines stored;
    for (const PlanLine& line : lines) stored.push_back(checked(line));
    return with_session([&](Session& s) {
        std::vector<qint64> ids;
        for (const PlanLine& l : stored)
            ids.push_back(
                s.query_one("INSERT INTO treatment_plan (patient_id, stage, tooth, tooth_last, surfaces,"
                            " procedure_name, estimate, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                            " RETURNING id",
                            {l.patient_id, l.stage, l.tooth, id_or_null(l.tooth_last), l.surfaces,
                             l.procedure, l.estimate, plan::PLANNED})
                    ->integer(QStringLiteral("id")));
        // Stamped in the same session as the inserts, so a line and the record of who planned it
        // are stored together.
        for (const qint64 id : ids) change_people::stamp(s, "treatment_plan", id, QStringLiteral("Planned"));
        return ids;
    });
}

// Taking declined lines too lets a patient's change of mind be entered without planning the work
// anew.
int accept_plan_lines(const std::vector<qint64>& line_ids) {
    staff::require(staff::Operation::edit_chart);
    return move_status(line_ids, plan::ACCEPTED, plan::PLANNED, plan::DECLINED);
}

int decline_plan_lines(const std::vector<qint64>& line_ids) {
    staff::require(staff::Operation::edit_chart);
    return move_status(line_ids, plan::DECLINED, plan::PLANNED, plan::ACCEPTED);
}

// Passing no visit id makes finish_plan_lines() add a new visit for each line.
std::vector<qint64> mark_plan_done(const std::vector<qint64>& line_ids) {
    staff::require(staff::Operation::edit_chart);
    std::vector<PlanDone> lines;
    for (const qint64 id : line_ids) lines.push_back({id, std::nullopt});
    return finish_plan_lines(lines);
}

// Works line by line within one session: claim, stamp, then either tie to an existing visit or add
// a new one. Any throw undoes the lines before it as well. Linked visits are not in the returned
// ids, so the list can be shorter than `lines`.
std::vector<qint64> finish_plan_lines(const std::vector<PlanDone>& lines) {
    staff::require(staff::Operation::edit_chart);
    // Stamped as a visit added by hand: today's date and the time now.
    const QDate today = calendar::today();
    // Date, time and recall months are read once, before the session, so visits added together
    // carry the same moment even if the work runs past midnight.
    const QString date = dates::to_iso(today);
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    const int months = appointment_settings::current().recall_months;
    return with_session([&](Session& s) {
        // `first` stays empty when the lines were only tied to existing visits; no follow-up is
        // then run.
        std::vector<qint64> visits;
        std::optional<WorkDone> first;
        for (const PlanDone& done : lines) {
            // Claimed first, so that the line cannot be done twice.
            if (s.write("UPDATE treatment_plan SET status = ? WHERE id = ? AND status = ?",
                        {plan::DONE, done.line_id, plan::ACCEPTED}) != 1)
                throw refused(QStringLiteral("Only accepted plan lines can be marked done."));
            // Reached only when exactly one row changed. A line named twice fails on its second
            // turn, since it is no longer accepted, and that refuses the whole call.
            change_people::stamp(s, "treatment_plan", done.line_id, QStringLiteral("Done"));
            // The row must exist, as the update above has just changed it, so the result is used
            // without a test.
            const PlanLine line =
                PlanLine::from_row(*s.query_one("SELECT * FROM treatment_plan WHERE id = ?", {done.line_id}));
            // The visit has to belong to the line's own patient; otherwise the throw also takes
            // back the claim made above.
            if (done.visit_id) {
                // A visit entered by hand: the line is its treatment, and nothing more is charged.
                if (!s.query_one("SELECT id FROM workdone WHERE id = ? AND patient_id = ?",
                                 {*done.visit_id, line.patient_id}))
                    throw refused(QStringLiteral("That visit is no longer in this patient's file."));
                s.write("UPDATE treatment_plan SET workdone_id = ? WHERE id = ?",
                        {*done.visit_id, done.line_id});
                continue;
            }
            // The estimate becomes the fee and nothing counts as paid: a line estimated at 500
            // gives a visit with fees 500 and paid 0.
            const WorkDone visit{
                .patient_id = line.patient_id,
                .work_date = date,
                .work_time = time,
                .notes = plan::visit_notes(line),
                .fees = line.estimate,
                .paid = 0,
                .payment_mode = QString(),
                .print_flag = 0,
            };
            // Saved through the caller's session, so the visit and the line's tie to it stand or
            // fall together.
            const qint64 id = save_workdone(s, visit);
            s.write("UPDATE treatment_plan SET workdone_id = ? WHERE id = ?", {id, done.line_id});
            visits.push_back(id);
            if (!first) first = visit;
        }
        // As for a visit added by hand, once for the day: its booking is done, the recall set.
        if (first) after_visit::follow_up(s, *first, today, months);
        return visits;
    });
}

// Lines are tested and deleted one at a time; a done line met late in the list throws, and the
// deletions before it are rolled back. An id that no longer exists is passed over quietly.
void delete_plan_lines(const std::vector<qint64>& line_ids) {
    staff::require(staff::Operation::edit_chart);
    with_session([&](Session& s) {
        for (const qint64 id : line_ids) {
            const auto row = s.query_one("SELECT status FROM treatment_plan WHERE id = ?", {id});
            if (row && row->text(QStringLiteral("status")) == plan::DONE)
                throw refused(QStringLiteral(
                    "A line that is done stays with its visit; correct or delete the visit instead."));
            s.write("DELETE FROM treatment_plan WHERE id = ?", {id});
        }
    });
}

// Clearing `workdone_id` matters as much as the status: the column references workdone, and a line
// still pointing at the visit could block its deletion. Several lines may be tied to one visit,
// and all of them are released. They return to accepted, so they can be marked done again.
void release_plan_visit(Session& s, qint64 workdone_id) {
    s.write("UPDATE treatment_plan SET status = ?, workdone_id = NULL WHERE workdone_id = ?",
            {plan::ACCEPTED, workdone_id});
}

}  // namespace database
