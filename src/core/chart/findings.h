#pragma once
// What the dentist found on a tooth or on some of its surfaces, and what the
// chart draws of a patient's findings.

#include "core/chart/fdi.h"
#include "core/store/row.h"

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

struct Finding {
    std::optional<qint64> id;
    qint64 patient_id = 0;
    QString found_date;  // YYYY-MM-DD
    int tooth = 0;       // FDI
    QString surfaces;    // letters in their written order; empty for the whole tooth
    QString finding;
    QString note;

    static Finding from_row(const Row& row);
};

using Findings = std::vector<Finding>;

namespace findings {

// The findings the tooth menu offers, in its order: "Caries", "Filled",
// "Crown", "Root Canal Treated", "Missing", "Implant", "Fractured",
// "Impacted", "Mobile". Others may be typed.
const QStringList& quick();
inline const QString MISSING = QStringLiteral("Missing");

// Whether a finding lies on surfaces (caries, a filling, a fracture) rather
// than on the whole tooth; a finding typed by hand may lie on either.
bool on_surfaces(const QString& finding);

// What the chart shows of one tooth: the newest finding of the whole tooth
// and the newest finding of each surface (in SURFACES order); empty where none.
struct ToothMarks {
    QString whole;
    std::array<QString, fdi::SURFACES.size()> surfaces;
    bool missing() const { return whole == MISSING; }
};

// Marks per tooth from findings listed newest first.
std::map<int, ToothMarks> marks(const Findings& newest_first);

}  // namespace findings
