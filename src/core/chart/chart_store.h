#pragma once
// The chart's findings and the treatment plan in the database: their tables,
// and every read and change of them. Marking plan lines done stores their
// visits exactly as a visit added by hand, all of them or none.

#include "core/chart/findings.h"
#include "core/chart/plan.h"

#include <optional>
#include <vector>

namespace database {

class Session;

// Creates the tables and indexes of findings and plan lines where they are missing.
void create_chart_tables(Session& s);

// The patient's findings, newest first (by date, then the last stored first).
Findings get_findings(qint64 patient_id);
// Stores new findings in one transaction and returns their ids. Throws for a
// tooth that is not an FDI number, a surface letter not of that tooth, a date
// that is not YYYY-MM-DD or an empty finding; then none is stored.
std::vector<qint64> add_findings(const Findings& findings);
// Stores a finding's date, tooth, surfaces, finding and note.
void update_finding(const Finding& finding);
void delete_finding(qint64 finding_id);

// The patient's plan, by stage, then in the order the lines were added.
PlanLines get_plan(qint64 patient_id);
// Stores new lines (as planned) in one transaction and returns their ids;
// throws for a line that names no tooth or span, no procedure, a negative
// estimate or a stage below 1.
std::vector<qint64> add_plan_lines(const PlanLines& lines);
// Planned or declined lines become accepted; returns how many changed.
int accept_plan_lines(const std::vector<qint64>& line_ids);
// Planned or accepted lines become declined; returns how many changed.
int decline_plan_lines(const std::vector<qint64>& line_ids);
// Each accepted line becomes a visit of today, at the time now, with the
// line's visit notes, its estimate as the fee and nothing paid; the line is
// done and keeps the visit's id. As for a visit added by hand, the patient's
// booking of the day is finished and the recall set (core/appointments/after_visit.h).
// One transaction: a line that is not accepted, or any refused statement,
// stores none of them. Returns the visit ids.
std::vector<qint64> mark_plan_done(const std::vector<qint64>& line_ids);

// A line marked done: by a new visit (no visit id), or by a visit of its
// patient already entered, which it is then tied to with nothing charged.
struct PlanDone {
    qint64 line_id = 0;
    std::optional<qint64> visit_id;
};
// The same as mark_plan_done for each line, new visits or visits linked, in
// one transaction; a visit that is not the line's patient's refuses them all.
// Returns the ids of the visits added.
std::vector<qint64> finish_plan_lines(const std::vector<PlanDone>& lines);
// Removes lines that are not done, all or none: a done line stays with its
// visit, and naming one removes nothing.
void delete_plan_lines(const std::vector<qint64>& line_ids);

// In the transaction that deletes a visit, before it goes: the line done by
// that visit is accepted again.
void release_plan_visit(Session& s, qint64 workdone_id);

}  // namespace database
