#pragma once
// A patient's treatment plan: lines of a procedure on a tooth (or on a span
// of teeth, a bridge) with an estimate, grouped in stages, each planned,
// accepted, done (then tied to the visit that recorded it) or declined.

#include "core/documents/documents.h"
#include "core/money/total.h"
#include "core/store/row.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

struct PlanLine {
    std::optional<qint64> id;
    qint64 patient_id = 0;
    int stage = 1;
    int tooth = 0;       // FDI
    int tooth_last = 0;  // the other end of a bridge, in chart order; 0 for one tooth
    QString surfaces;    // letters in their written order
    QString procedure;
    qint64 estimate = 0;
    QString status = QStringLiteral("Planned");
    std::optional<qint64> workdone_id;  // the visit of a line done

    static PlanLine from_row(const Row& row);
};

using PlanLines = std::vector<PlanLine>;

namespace plan {

inline const QString PLANNED = QStringLiteral("Planned");
inline const QString ACCEPTED = QStringLiteral("Accepted");
inline const QString DONE = QStringLiteral("Done");
inline const QString DECLINED = QStringLiteral("Declined");

// "36", or "13–23" for a bridge.
QString tooth_text(const PlanLine& line);

// The notes of the visit a line becomes: "{Procedure} {Tooth}{ (Surfaces)}",
// as "Composite Filling 36 (MO)" or "Fixed Bridge 13–23".
QString visit_notes(const PlanLine& line);

// The estimate counts every line the patient has not declined.
bool counts(const PlanLine& line);

struct Totals {
    std::map<int, money::Total> stages;  // by stage number
    money::Total total;
};
Totals totals(const PlanLines& lines);

// The lines of the printed estimate, in plan order, declined ones left out.
std::vector<documents::EstimateLine> estimate_lines(const PlanLines& lines);

}  // namespace plan
