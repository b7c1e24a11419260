/*
 * Lists the findings offered for a tooth, tells which of them concern the whole tooth, and
 * condenses a patient's findings into the marks drawn on the chart. marks() relies on its input
 * being newest first, because it fills a slot once and does not replace it.
 */
#include "core/chart/findings.h"

namespace findings {

const QStringList& quick() {
    static const QStringList kinds{QStringLiteral("Caries"),
                                   QStringLiteral("Filled"),
                                   QStringLiteral("Crown"),
                                   QStringLiteral("Root Canal Treated"),
                                   MISSING,
                                   QStringLiteral("Implant"),
                                   QStringLiteral("Fractured"),
                                   QStringLiteral("Impacted"),
                                   QStringLiteral("Mobile")};
    return kinds;
}

// Anything outside this list counts as lying on surfaces, typed findings included. Spaces around
// the text and its case are ignored.
bool on_surfaces(const QString& finding) {
    static const QStringList whole_tooth{
        QStringLiteral("Crown"),   QStringLiteral("Root Canal Treated"), MISSING,
        QStringLiteral("Implant"), QStringLiteral("Impacted"),           QStringLiteral("Mobile")};
    return !whole_tooth.contains(finding.trimmed(), Qt::CaseInsensitive);
}

// If 36 has a newer "Filled" on MO and an older "Caries" on OD, M and O show "Filled" and D shows
// "Caries". Whole-tooth and surface marks are kept apart, so a newer "Missing" leaves the surface
// marks in place.
std::map<int, ToothMarks> marks(const Findings& newest_first) {
    std::map<int, ToothMarks> out;
    for (const Finding& f : newest_first) {
        ToothMarks& m = out[f.tooth];
        if (f.surfaces.isEmpty()) {
            if (m.whole.isEmpty()) m.whole = f.finding;
            continue;
        }
        for (const QChar c : f.surfaces) {
            const auto s = fdi::surface_of(f.tooth, c);
            // A letter this tooth does not have is passed over; the finding's other letters still
            // count.
            if (!s) continue;
            QString& slot = m.surfaces[static_cast<std::size_t>(*s)];
            if (slot.isEmpty()) slot = f.finding;
        }
    }
    return out;
}

}  // namespace findings

// A null id becomes no id rather than 0. The initialisers must follow the order of the members in
// the struct.
Finding Finding::from_row(const Row& row) {
    return Finding{
        .id = row.is_null(QStringLiteral("id")) ? std::nullopt
                                                : std::optional<qint64>(row.integer(QStringLiteral("id"))),
        .patient_id = row.integer(QStringLiteral("patient_id")),
        .found_date = row.text(QStringLiteral("found_date")),
        .tooth = static_cast<int>(row.integer(QStringLiteral("tooth"))),
        .surfaces = row.text(QStringLiteral("surfaces")),
        .finding = row.text(QStringLiteral("finding")),
        .note = row.text(QStringLiteral("note")),
    };
}
