/*
 * Turns plan lines into display text, sums and the lines of a printed estimate, and builds them
 * from database rows. totals() and estimate_lines() both filter through counts(), so the printed
 * lines and the sums cover the same work; a change to that rule reaches both.
 */
#include "core/chart/plan.h"

#include "core/chart/fdi.h"

namespace plan {

QString tooth_text(const PlanLine& line) {
    return fdi::span_text(line.tooth, line.tooth_last);
}

QString visit_notes(const PlanLine& line) {
    QString notes = line.procedure.trimmed() + QLatin1Char(' ') + tooth_text(line);
    if (!line.surfaces.isEmpty()) notes += QStringLiteral(" (") + line.surfaces + QLatin1Char(')');
    return notes;
}

// Lines already done still count. The match is exact, so a status other than "Declined" is
// included.
bool counts(const PlanLine& line) {
    return line.status != DECLINED;
}

// Stage 1 with 1500 planned and 500 declined, and stage 2 with 8000 done, give 1500, 8000 and a
// total of 9500. A stage whose lines are all declined gets no entry in the map.
Totals totals(const PlanLines& lines) {
    Totals out;
    for (const PlanLine& line : lines) {
        if (!counts(line)) continue;
        out.stages[line.stage] += line.estimate;
        out.total += line.estimate;
    }
    return out;
}

std::vector<documents::EstimateLine> estimate_lines(const PlanLines& lines) {
    std::vector<documents::EstimateLine> out;
    for (const PlanLine& line : lines) {
        if (!counts(line)) continue;
        out.push_back({.stage = line.stage,
                       .tooth = tooth_text(line),
                       .surfaces = line.surfaces,
                       .procedure = line.procedure,
                       .estimate = line.estimate});
    }
    return out;
}

}  // namespace plan

PlanLine PlanLine::from_row(const Row& row) {
    // Keeps a null column apart from a stored number, so a line without a visit has no workdone_id
    // instead of 0.
    const auto optional_id = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return row.is_null(k) ? std::nullopt : std::optional<qint64>(row.integer(k));
    };
    return PlanLine{
        .id = optional_id("id"),
        .patient_id = row.integer(QStringLiteral("patient_id")),
        .stage = static_cast<int>(row.integer(QStringLiteral("stage"))),
        .tooth = static_cast<int>(row.integer(QStringLiteral("tooth"))),
        .tooth_last = static_cast<int>(row.integer(QStringLiteral("tooth_last"))),
        .surfaces = row.text(QStringLiteral("surfaces")),
        .procedure = row.text(QStringLiteral("procedure_name")),
        .estimate = row.integer(QStringLiteral("estimate")),
        .status = row.text(QStringLiteral("status")),
        .workdone_id = optional_id("workdone_id"),
    };
}
